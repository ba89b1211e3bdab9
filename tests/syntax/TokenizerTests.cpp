// The line tokenizer: token shapes, line states, blocks and hostile input.
#include "platform/base/CodePage.h"
#include "syntax/dcSyntax.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

using namespace qb;

std::filesystem::path Fixture(const std::string& name) {
  return std::filesystem::path(QUORBEL_TEST_DIR) / "fixtures" / name;
}

std::string Block(const std::string& lines) {
  return "    item\n" + lines + "\n    end\n";
}

// The text states version 3, so the upgrade of older files doesn't replace the IDs and parents
// that the blocks give. Tests on nesting depend on those values.
std::string Scheme(const std::string& blocks) {
  return "object S: T\n  P.SyntaxBlocks = <\n" + blocks + "  >\n  P.SyntaxVersion = 3\nend\n";
}

// "attr:text|attr:text" for the runs of one line.
std::string Runs(std::string_view line, const std::string& attrs) {
  // A run grows while the next character has the same attribute. With attributes 3, 3, 0, 3 the
  // line "ab c" becomes "3:ab|0: |3:c". The attributes must be at least as long as the line.
  std::string out;
  for (size_t i = 0; i < line.size();) {
    size_t j = i + 1;
    while (j < line.size() && attrs[j] == attrs[i])
      ++j;
    if (!out.empty())
      out += '|';
    // The cast makes the attribute byte 0xFF print as 255 also where char is signed.
    out += std::to_string(static_cast<unsigned char>(attrs[i])) + ":" + std::string(line.substr(i, j - i));
    i = j;
  }
  return out;
}

struct Parsed {
  std::string runs;
  TLineState state;
};

// Parses one line from the given state, 0 being the start of a text, and checks that each
// character got an attribute. The returned state is what the next line has to be parsed with.
Parsed Parse(TSyntaxParser& p, std::string_view line, TLineState in = 0) {
  std::string attrs;
  TLineState out = p.ParseLine(line, in, attrs);
  EXPECT_EQ(attrs.size(), line.size());
  return {Runs(line, attrs), out};
}

// Takes bits 8 to 15 of the line state, so 0x00000100 gives 1. In the C scheme the tests see 0 for
// nothing open, 1 for a comment, 2 for a string continued by a backslash and 4 for a continued
// directive.
int SubState(TLineState s) {
  return static_cast<int>((s >> 8) & 255);
}

// Each test gets a fresh parser with the C fixture loaded, so block paths, handlers and states
// from one test can't reach another.
class CScheme : public ::testing::Test {
protected:
  void SetUp() override { p.LoadSchemeFile(Fixture("c.sch")); }
  TSyntaxParser p;
};

TEST_F(CScheme, EmptyLineKeepsItsState) {
  const Parsed open = Parse(p, "char *s = \"wraps \\");
  EXPECT_EQ(SubState(open.state), 2);
  // An empty line has nothing to parse, so even an open string or comment passes through it
  // unchanged. The line after it continues the string as if the gap weren't there.
  for (TLineState s : {TLineState{0}, open.state, TLineState{0x00000100}})
    EXPECT_EQ(Parse(p, "", s).state, s);
  EXPECT_EQ(Parse(p, "onto\";", open.state).runs, "1:onto\"|7:;");
}

TEST_F(CScheme, MultiLineComments) {
  const Parsed same = Parse(p, "a /* b */ c");
  EXPECT_EQ(same.runs, "3:a|0: |2:/* b */|0: |3:c");
  EXPECT_EQ(SubState(same.state), 0);
  const Parsed open = Parse(p, "x /* y");
  EXPECT_EQ(SubState(open.state), 1);
  EXPECT_EQ(Parse(p, "still", open.state).runs, "2:still");
  const Parsed closed = Parse(p, "z */ int", open.state);
  EXPECT_EQ(closed.runs, "2:z */|0: |6:int");
  EXPECT_EQ(SubState(closed.state), 0);
}

TEST_F(CScheme, MetaSymbolInStrings) {
  // An odd number of backslashes before a quote escapes it, an even number leaves it free to close
  // the string. Only a backslash as the very last character carries the string over to the next
  // line.
  struct Case {
    const char* line;
    const char* runs;
    int subStateOut;
  } cases[] = {
      {R"("a\"b" x)", R"(1:"a\"b"|0: |3:x)", 0}, // escaped quote stays inside
      {R"("a\\" x)", R"(1:"a\\"|0: |3:x)", 0},   // two backslashes: the quote closes
      {R"("a\\\" x)", R"(1:"a\\\" x)", 0},       // three: escaped, open to the end, closed there
      {R"("wraps \)", R"(1:"wraps \)", 2},       // continues on the next line
      {R"("open)", R"(1:"open)", 0},             // ends with the line
      {R"('\'' c)", R"(1:'\''|0: |3:c)", 0},
  };
  for (const auto& c : cases) {
    const Parsed r = Parse(p, c.line);
    EXPECT_EQ(r.runs, c.runs) << c.line;
    EXPECT_EQ(SubState(r.state), c.subStateOut) << c.line;
  }
}

TEST(Tokenizer, LineContinuationNeedsUseMetaToWrapLines) {
  TSyntaxScheme s;
  s.LoadFromFile(Fixture("c.sch"));
  // The flag is cleared in the scheme before the parser receives it. The final backslash then no
  // longer keeps either a string or a directive open.
  s.SyntaxBlocks[0].UseMetaToWrapLines = false;
  TSyntaxParser p;
  p.SetSyntaxScheme(s);
  EXPECT_EQ(SubState(Parse(p, "\"wraps \\").state), 0);
  EXPECT_EQ(SubState(Parse(p, "#define X \\").state), 0);
}

TEST_F(CScheme, Directives) {
  EXPECT_EQ(Parse(p, "  #define X 1").runs, "0:  |8:#define X 1");
  EXPECT_EQ(Parse(p, "/* c */ #x").runs, "2:/* c */|0: |8:#x");
  // A '#' opens a directive only when nothing but blanks or comments stand before it. After an
  // identifier it is an ordinary symbol.
  EXPECT_EQ(Parse(p, "x #y").runs, "3:x|0: |7:#|3:y");
  EXPECT_EQ(Parse(p, "#if 1 // note").runs, "8:#if 1 |2:// note");
  const Parsed wrapped = Parse(p, "#define M(a) \\");
  EXPECT_EQ(SubState(wrapped.state), 4);
  EXPECT_EQ(Parse(p, "  (a) + 1", wrapped.state).runs, "8:  (a) + 1");
  // a comment closed inside a directive goes back to the directive
  const Parsed c = Parse(p, "#x /* a");
  EXPECT_EQ(Parse(p, "b */ y", c.state).runs, "2:b */|0: |3:y");
  // On a single line the text behind the comment is painted as directive again. When the comment
  // closes on a later line, the check above expects a plain blank and an ordinary identifier.
  EXPECT_EQ(Parse(p, "#x /* a */ y").runs, "8:#x |2:/* a */|8: y");
}

TEST_F(CScheme, NulBytesAreBlanks) {
  // The length is given because the literal holds NUL bytes. They are painted like blanks and
  // separate words, and must not end the line early.
  const std::string line("a\0\0b \0", 6);
  EXPECT_EQ(Parse(p, line).runs, std::string("3:a|0:\0\0|3:b|0: \0", 17));
}

TEST_F(CScheme, KeywordsAreWholeIdentifiersAsWritten) {
  // "Int" differs in case and "integer" only begins with a keyword, so both stay identifiers.
  // "size_t" shows another attribute, as each keyword set has its own.
  EXPECT_EQ(Parse(p, "int Int integer size_t").runs, "6:int|0: |3:Int|0: |3:integer|0: |9:size_t");
}

TEST_F(CScheme, ReportsFinishedTokens) {
  std::vector<std::pair<int, std::string>> got;
  p.OnGetToken = [&](TSyntaxParser&, int kind, std::string_view text) { got.emplace_back(kind, text); };
  Parse(p, "a /* b */ \"s\\\"t\" 0x1F;");
  const std::vector<std::pair<int, std::string>> want = {{tkIdentifier, "a"},
                                                         {tkText, " "},
                                                         {tkMultiLineComment, "/* b */"},
                                                         {tkText, " "},
                                                         {tkSingleLineString, "\"s\\\"t\""},
                                                         {tkText, " "},
                                                         {tkHex, "0x1F"},
                                                         {tkSymbol, ";"}};
  EXPECT_EQ(got, want);
  got.clear();
  const Parsed open = Parse(p, "x /* y");
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{tkIdentifier, "x"}, {tkText, " "}}));
  got.clear();
  Parse(p, "z */", open.state);
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{tkMultiLineComment, "z */"}}));
}

// Lines parsed alone from their stored state give what a full pass gave.
TEST_F(CScheme, LinesReparseAloneFromTheirState) {
  std::string text;
  {
    std::ifstream in(Fixture("sample.c"), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto lines = SplitLines(text);
  ASSERT_GT(lines.size(), 5u);
  // Holds the state in front of each line, which is all that is needed to parse this line again
  // without its neighbours.
  std::vector<TLineState> before;
  std::vector<std::string> attrs(lines.size());
  TLineState s = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    before.push_back(s);
    s = p.ParseLine(lines[i], s, attrs[i]);
  }
  // Going backwards makes sure that nothing left in the parser by the preceding line can help. The
  // result must depend on the stored state alone.
  for (size_t i = lines.size(); i-- > 0;) {
    std::string again;
    p.ParseLine(lines[i], before[i], again);
    EXPECT_EQ(again, attrs[i]) << i;
  }
}

TEST(Tokenizer, Numbers) {
  TSyntaxParser p;
  p.SyntaxScheme().LoadFromString(
      Scheme(Block("Name = 'Default' FIText = 0 FIIntNum = 1 FIFloatNum = 2 FIHexNum = 3\n"
                   "FIIdentifier = 4 UseIdentifiers = True FISymbol = 5 UseSymbols = True\n"
                   "UseNumbers = True UsePrefixedNumbers = True UseSuffixedNumbers = True\n"
                   "UseMultipleNumSuffixes = True\n"
                   "NumPrefixes = <item LeftDelimiter = '0x' end item LeftDelimiter = '$' end>\n"
                   "NumSuffixes = <item LeftDelimiter = 'L' end item LeftDelimiter = 'U' end>")));
  // An exponent counts only with a digit behind it, so "2e" splits into a number and an
  // identifier. "0x10" is painted as an integer and "0x1F" as hex: behind a prefix it takes a hex
  // letter to make the difference. A prefix without digits, as in "$ ", falls back to a symbol.
  struct Case {
    const char* line;
    const char* runs;
  } cases[] = {
      {"12.", "2:12."},   {"12.5", "2:12.5"},          {"2e", "1:2|4:e"},
      {"1e+5", "2:1e+5"}, {"1E-x", "1:1|4:E|5:-|4:x"}, {"0x1F", "3:0x1F"},
      {"$FF", "3:$FF"},   {"0x10", "1:0x10"},          {"10LU", "1:10LU"},
      {"3.5L", "2:3.5L"}, {"$ ", "5:$|0: "},           {"7", "1:7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Parse(p, c.line).runs, c.runs) << c.line;

  // Without UseNumbers digits are plain integers painted as text.
  TSyntaxParser plain;
  // The number keeps its extent up to the 'x', decimal point included, but takes the text
  // attribute 0 instead of the integer attribute 1.
  plain.SyntaxScheme().LoadFromString(
      Scheme(Block("Name = 'Default' FIText = 0 FIIntNum = 1 UseIdentifiers = True "
                   "FIIdentifier = 4")));
  EXPECT_EQ(Parse(plain, "12.5x").runs, "0:12.5|4:x");
}

TEST(Tokenizer, PrefixedSuffixedNumbersAndIdentifiers) {
  TSyntaxParser p;
  p.SyntaxScheme().LoadFromString(Scheme(Block(
      "Name = 'Default' FIText = 0 FIHexNum = 3 FIIdentifier = 4 UseIdentifiers = True UseNumbers = True\n"
      "UsePrefixedSuffixedNumbers = True NumPrefixesSuffixes = <item LeftDelimiter = '&#' RightDelimiter = "
      "';' end>\n"
      "UsePrefixedIdentifiers = True IdentPrefixes = <item LeftDelimiter = '@' end>\n"
      "UseSuffixedIdentifiers = True IdentSuffixes = <item LeftDelimiter = '!' end>\n"
      "UsePrefixedSuffixedIdentifiers = True IdentPrefixesSuffixes = <item LeftDelimiter = '[' "
      "RightDelimiter = ']' end>\n"
      "UseKeywords = True KeywordSets = <item FontID = 6 Keywords = '@key,[k],bang!' end>")));
  // Prefix and suffix belong to the word that is looked up, so '@key' and '[k]' are found as
  // keywords while '[x]' is only an identifier. What lies between the pair must have the right
  // form: "&#zz;" is no number and "[1]" no identifier, so their delimiters remain text.
  struct Case {
    const char* line;
    const char* runs;
  } cases[] = {
      {"&#160; &#zz;", "3:&#160;|0: &#|4:zz|0:;"},
      {"@name @key @", "4:@name|0: |6:@key|0: @"},
      {"bang! bang", "6:bang!|0: |4:bang"},
      {"[k] [x] [1]", "6:[k]|0: |4:[x]|0: [1]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Parse(p, c.line).runs, c.runs) << c.line;
}

TEST(Tokenizer, CaseOfKeywordsAndDelimiters) {
  for (bool cs : {false, true}) {
    TSyntaxParser p;
    p.SyntaxScheme().LoadFromString(Scheme(Block(
        std::string("Name = 'Default' FIText = 0 FIIdentifier = 4 UseIdentifiers = True CaseSensitive = ") +
        (cs ? "True" : "False") +
        "\nUseKeywords = True KeywordSets = <item FontID = 6 Keywords = 'Begin' end>\n"
        "UseComments = True UseSingleLineComments = True\n"
        "SingleLineCommentDelimiters = <item FontID = 1 LeftDelimiter = 'rem' end item FontID = 2 "
        "LeftDelimiter = '--' end>")));
    EXPECT_EQ(Parse(p, "Begin BEGIN Begins").runs,
              cs ? "6:Begin|0: |4:BEGIN|0: |4:Begins" : "6:Begin|0: |6:BEGIN|0: |4:Begins");
    EXPECT_EQ(Parse(p, "remark x").runs, "4:remark|0: |4:x")
        << "a word delimiter does not match inside a word";
    EXPECT_EQ(Parse(p, "x rem y").runs, "4:x|0: |1:rem y");
    // Without case sensitivity delimiters fold as well as keywords, so "REM" opens a comment. With
    // it, the same word is an identifier.
    EXPECT_EQ(Parse(p, "x REM y").runs, cs ? "4:x|0: |4:REM|0: |4:y" : "4:x|0: |1:REM y");
    EXPECT_EQ(Parse(p, "a--b").runs, "4:a|2:--b") << "a punctuation delimiter matches anywhere";
  }
}

// Case folds by the code page's own letters: Cyrillic under 1251, Latin-1 letters under 1252.
TEST(Tokenizer, KeywordsFoldCaseInTheCodePage) {
  // The code page is shared by the whole process. It is saved here and put back at the end, so
  // that later tests fold letters as before.
  const int before = AnsiCodePage();
  // The second group needs real tables: 0x8C and 0x9C, the two cases of one letter in 1252, lie 16
  // apart and not 32, so shifting by the ASCII distance would miss them. In the first group the
  // last word differs in its final letter and must stay an identifier.
  const struct {
    int codePage;
    std::string keywords, line, runs;
  } cases[] = {
      // "чай,яблоко" against "ЧАЙ Чай ЯБЛОКО яблоки"
      {1251, "\xF7\xE0\xE9,\xFF\xE1\xEB\xEE\xEA\xEE",
       "\xD7\xC0\xC9 \xD7\xE0\xE9 \xDF\xC1\xCB\xCE\xCA\xCE \xFF\xE1\xEB\xEE\xEA\xE8",
       "6:\xD7\xC0\xC9|0: |6:\xD7\xE0\xE9|0: |6:\xDF\xC1\xCB\xCE\xCA\xCE|0: |4:\xFF\xE1\xEB\xEE\xEA\xE8"},
      // "caf\xE9,\x9Cuvre" against "CAF\xC9 \x8CUVRE"
      {1252, "caf\xE9,\x9Cuvre", "CAF\xC9 \x8CUVRE", "6:CAF\xC9|0: |6:\x8CUVRE"},
  };
  for (const auto& c : cases) {
    // Set before the scheme is loaded, so that the keywords and the parsed line are folded by the
    // same letters.
    SetAnsiCodePage(c.codePage);
    TSyntaxParser p;
    p.SyntaxScheme().LoadFromString(Scheme(
        Block("Name = 'Default' FIText = 0 FIIdentifier = 4 UseIdentifiers = True CaseSensitive = False\n"
              "FirstIdentChars = 'A-Za-z\x80-\xFF' OtherIdentChars = 'A-Za-z\x80-\xFF'\n"
              "UseKeywords = True KeywordSets = <item FontID = 6 Keywords = '" +
              c.keywords + "' end>")));
    EXPECT_EQ(Parse(p, c.line).runs, c.runs) << c.codePage;
  }
  SetAnsiCodePage(before);
}

TEST(Tokenizer, LargeKeywordSetsFindEveryWordAndTheFirstSet) {
  // All these words start with 'w' and so share one bucket, and many are the beginning of others,
  // such as w2, w29 and w299. A lookup that accepted part of a word would show up at "w2999" or
  // "w30x".
  std::string many;
  for (int i = 0; i < 300; ++i)
    many += "w" + std::to_string(i) + ",";
  TSyntaxParser p;
  p.SyntaxScheme().LoadFromString(Scheme(Block(
      "Name = 'Default' FIText = 0 FIIdentifier = 4 UseIdentifiers = True\nUseKeywords = True KeywordSets = "
      "<item FontID = 6 Keywords = '" +
      many + "dup' end item FontID = 7 Keywords = 'DUP,other,averyveryverylongkeyword' end>")));
  // "dup" is in both sets and takes attribute 6 from the first one. A later set only decides for
  // words that the earlier sets don't have.
  EXPECT_EQ(Parse(p, "w0 W299 w29 w2999 w30x w dup other").runs,
            "6:w0|0: |6:W299|0: |6:w29|0: |4:w2999|0: |4:w30x|0: |4:w|0: |6:dup|0: |7:other");
  EXPECT_EQ(Parse(p, "averyveryverylongkeyword averyveryverylongkeywords").runs,
            "7:averyveryverylongkeyword|0: |4:averyveryverylongkeywords");
}

// Angle, Square and Word lie directly in Default, and Inner lies in Angle. Square alone does not
// count its delimiters as part of the block, and Word is delimited by whole words.
const char* kBlocks = R"(
    item Name = 'Default' ID = 0 FIText = 0 end
    item Name = 'Angle' ID = 1 ParentID = 0 FIText = 1
      BlockDelimiters = <item LeftDelimiter = '<' RightDelimiter = '>' DelimitersArePartOfBlock = True end> end
    item Name = 'Square' ID = 2 ParentID = 0 FIText = 2
      BlockDelimiters = <item LeftDelimiter = '[' RightDelimiter = ']' end> end
    item Name = 'Word' ID = 3 ParentID = 0 FIText = 3
      BlockDelimiters = <item LeftDelimiter = 'begin' RightDelimiter = 'end' DelimitersArePartOfBlock = True end> end
    item Name = 'Inner' ID = 4 ParentID = 1 FIText = 4
      BlockDelimiters = <item LeftDelimiter = '{' RightDelimiter = '}' DelimitersArePartOfBlock = True end> end
)";

TEST(Tokenizer, BlockDelimitersInsideAndOutsideTheBlock) {
  TSyntaxParser p;
  p.SyntaxScheme().LoadFromString(Scheme(kBlocks));
  // '<' and '>' get the attribute of the block they delimit. '[' and ']' keep the attribute of the
  // outer block, and only the 'w' between them is painted as Square.
  EXPECT_EQ(Parse(p, "x<y>z[w]v").runs, "0:x|1:<y>|0:z[|2:w|0:]v");
  EXPECT_EQ(Parse(p, "a <b{c}d> e").runs, "0:a |1:<b|4:{c}|1:d>|0: e");
  // "beginner" contains the opening word but doesn't open the block, since a delimiter made of
  // letters must stand alone.
  EXPECT_EQ(Parse(p, "beginner begin x end.").runs, "0:beginner |3:begin x end|0:.");

  const Parsed open = Parse(p, "a<b{c");
  // The state returned for "a<b{c" holds the whole nesting, so the next line can close Inner first
  // and then Angle.
  EXPECT_EQ(Parse(p, "d}e>f", open.state).runs, "4:d}|1:e>|0:f");
  // Two lines with the same nesting carry the same state.
  EXPECT_EQ(Parse(p, "q<r{s").state, open.state);
  const auto paths = p.SyntaxScheme().BlockPaths().size();
  EXPECT_EQ(paths, 5u) << "root, Angle, Square, Inner in Angle, Word";
  // A reset drops the recorded paths except for the root, so line states from before it must not
  // be used for highlighting any more. The texts have to be parsed again from state 0.
  p.Reset();
  EXPECT_EQ(p.SyntaxScheme().BlockPaths().size(), 1u);
  // A state from before the reset names no entry: read as the root.
  EXPECT_EQ(Parse(p, "d}e", open.state).runs, "0:d}e");
}

TEST(Tokenizer, DeepAndCyclicNestingStaysBounded) {
  // Block 2 shares block 1's ID, so it is its own child: every '(' opens one more level.
  TSyntaxParser p;
  p.SyntaxScheme().LoadFromString(Scheme(R"(
    item Name = 'Default' ID = 0 FIText = 0 end
    item Name = 'P' ID = 1 ParentID = 0 FIText = 1
      BlockDelimiters = <item LeftDelimiter = '(' RightDelimiter = ')' DelimitersArePartOfBlock = True end> end
    item Name = 'Q' ID = 1 ParentID = 1 FIText = 2
      BlockDelimiters = <item LeftDelimiter = '(' RightDelimiter = ')' DelimitersArePartOfBlock = True end> end
    item Name = 'R' ID = 1 ParentID = 1 FIText = 3
      BlockDelimiters = <item LeftDelimiter = 'x' RightDelimiter = 'y' end> end
  )"));
  const std::string deep = std::string(300, '(') + "x" + std::string(300, ')');
  std::string attrs;
  TLineState s = p.ParseLine(deep, 0, attrs);
  // Every new nesting adds an entry to a table of limited size. 300 openings would go on growing
  // it, so the parser has to stop at the limit.
  EXPECT_LE(p.SyntaxScheme().BlockPaths().size(), static_cast<size_t>(TSyntaxScheme::kMaxPathEntries));
  // The top byte of the state is an index into the block paths. Even after the table has filled up
  // it must name an existing entry, or the next line would look past the end.
  EXPECT_LT(s >> 24, p.SyntaxScheme().BlockPaths().size());
  EXPECT_EQ(static_cast<unsigned char>(attrs[0]), 1);
  EXPECT_EQ(static_cast<unsigned char>(attrs[1]), 2);
  // Behind-position openings at one place chain through the cycle until the table is full.
  const std::string cyc = "axxxxyyyy";
  s = p.ParseLine(cyc, 0, attrs);
  EXPECT_LT(s >> 24, p.SyntaxScheme().BlockPaths().size());
}

TEST(Tokenizer, HostileLinesAndStates) {
  TSyntaxParser html, c;
  html.LoadSchemeFile(std::filesystem::path(QUORBEL_SOURCE_DIR) / "data" / "html.sch");
  c.LoadSchemeFile(Fixture("c.sch"));
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  const char raw[] = "int\0x\0\"\0\"\0/*\0*/";
  // The size is passed without the literal's final NUL, while the NUL bytes inside it are kept.
  // They sit between delimiters that would otherwise be complete.
  const std::string nuls = std::string(64, '\0') + std::string(raw, sizeof raw - 1);
  std::string big;
  while (big.size() < (1u << 20))
    big += "<a href=\"x\">&amp; \"s\\\" /* c */ 0x1F #d <!-- -->\t";
  // The fixed seed makes the random states the same in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (TSyntaxParser* p : {&html, &c}) {
    for (const std::string& line : {all, nuls, big, std::string(1 << 20, '<'), std::string(1 << 20, '"')}) {
      std::string attrs;
      TLineState s = 0;
      for (int k = 0; k < 3; ++k)
        s = p->ParseLine(line, s, attrs);
      EXPECT_EQ(attrs.size(), line.size());
      // Random states name paths, delimiters and flags that were never set. No result is compared
      // here: the parser only has to get through each of them without leaving its tables.
      for (int k = 0; k < 50; ++k)
        p->ParseLine(line.substr(0, 4096), rng(), attrs);
    }
  }
  // Null text or attributes leave the state.
  EXPECT_EQ(c.ParseLine(nullptr, 5, 0x1234, nullptr), 0x1234u);
}

TEST(Tokenizer, EmptySchemePaintsOneStyle) {
  TSyntaxParser p;
  // The default block names no text attribute, so the whole line gets -1, which shows as 255.
  // Asking for that attribute still has to return a usable font.
  EXPECT_EQ(Parse(p, "int x = \"a\"; // c").runs, "255:int x = \"a\"; // c");
  const TFont* f = p.GetAttrFont(255);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name, "Courier New");
  // A scheme without blocks at all still answers.
  p.SyntaxScheme().Clear();
  // With no block to parse by, the incoming state is handed back as it is.
  EXPECT_EQ(Parse(p, "abc", 7).state, 7u);
}

} // namespace

namespace {

// The same line through the whole tokenizer: a token listener turns the one-attribute shortcut off.
Parsed ParseTokenByToken(TSyntaxParser& p, std::string_view line, TLineState in) {
  // The empty handler is enough to force the full path. It is removed again right after, because
  // the caller's next Parse is meant to take the shortcut.
  p.OnGetToken = [](TSyntaxParser&, int, std::string_view) {};
  Parsed r = Parse(p, line, in);
  p.OnGetToken = nullptr;
  return r;
}

} // namespace

TEST(Tokenizer, OneAttributeBlocksMatchTheTokenByTokenResult) {
  struct Case {
    std::string block;
    // The expected Uniform flag. A block qualifies when everything it tells apart ends up with the
    // text attribute, and an attribute of -1 counts as that. Switching numbers on rules it out
    // even with equal attributes.
    bool uniform;
  };
  const Case cases[] = {
      {"Name = 'Default' FIText = 0", true},
      {"Name = 'Default' FIText = 3 UseIdentifiers = True FIIdentifier = 3 UseSymbols = True FISymbol = -1",
       true},
      {"Name = 'Default' FIText = -1", true},
      {"Name = 'Default' FIText = 0 UseIdentifiers = True FIIdentifier = 4", false},
      {"Name = 'Default' FIText = 0 UseSymbols = True FISymbol = 5", false},
      {"Name = 'Default' FIText = 0 UseNumbers = True FIIntNum = 0 FIFloatNum = 0 FIHexNum = 0", false},
      {"Name = 'Default' FIText = 0 UseComments = True UseSingleLineComments = True\n"
       "SingleLineCommentDelimiters = <item LeftDelimiter = '//' FontID = 2 end>",
       false},
  };
  // The fourth line passes a length of 9 for eight written characters, so the literal's closing
  // NUL is part of the line as well.
  const std::string lines[] = {"",
                               "int main(void) { return 0; } // done",
                               "\t\t  x = y * 2.5e3 + 0x1F;",
                               std::string("a\0b\x01\xFF\xE9 z", 9),
                               "\"str\" 'c' #define X /* y */",
                               std::string(300, 'w') + " !@#$%^&*()"};
  // States other than 0 are packed by hand, including values this scheme could not produce itself.
  // The shortcut must return the same state as the full path for these too.
  const TLineState states[] = {0, TSyntaxParser::PackState(0, true, true, 5, 0, 7),
                               TSyntaxParser::PackState(0, false, false, 0, 2, 0),
                               TSyntaxParser::PackState(0, false, true, 0, 9, 3),
                               TSyntaxParser::PackState(200, false, false, 63, 0, 255)};
  for (const Case& c : cases) {
    TSyntaxParser p;
    p.SyntaxScheme().LoadFromString(Scheme(Block(c.block)));
    // The flag is checked on its own because both results would also agree if the shortcut were
    // never taken.
    EXPECT_EQ(p.SyntaxScheme().SyntaxBlocks[0].Tables().Uniform, c.uniform) << c.block;
    for (const auto& line : lines)
      for (TLineState in : states) {
        const Parsed fast = Parse(p, line, in);
        const Parsed slow = ParseTokenByToken(p, line, in);
        EXPECT_EQ(fast.runs, slow.runs) << c.block << " / " << line;
        EXPECT_EQ(fast.state, slow.state) << c.block << " / " << line << " / " << in;
      }
  }
}

// A new parser's only block has nothing to tell apart and may take the shortcut. None of the
// blocks in the C scheme may, or their strings, comments and nested blocks would go unnoticed.
TEST(Tokenizer, EmptySchemeIsOneAttributeAndChildBlocksAreNot) {
  TSyntaxParser empty;
  EXPECT_TRUE(empty.SyntaxScheme().SyntaxBlocks[0].Tables().Uniform);
  TSyntaxParser c;
  c.LoadSchemeFile(Fixture("c.sch"));
  for (int i = 0; i < c.SyntaxScheme().SyntaxBlocks.Count(); ++i)
    EXPECT_FALSE(c.SyntaxScheme().SyntaxBlocks[i].Tables().Uniform) << i;
}
