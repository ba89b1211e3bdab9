// Schemes: the notation reader and writer, upgrade, prepared tables and attribute resolution.
#include "support/TestSupport.h"
#include "syntax/dcSyntax.h"

#include <gtest/gtest.h>

namespace {

using namespace qb;

// The smallest scheme that still highlights something: one block whose ';' comment carries FontID
// 1, and one font table item with that same FontID. Several tests load it as a known good scheme,
// and CanonicalFormLeavesDefaultsOut expects nearly this text back, so a change here has to be
// repeated there.
const char* kMinimal = "object SyntaxParser1: TSyntaxParser\r\n"
                       "  P.Name = 'Mini'\r\n"
                       "  P.SyntaxBlocks = <\r\n"
                       "    item\r\n"
                       "      Name = 'Default'\r\n"
                       "      ID = 0\r\n"
                       "      UseComments = True\r\n"
                       "      UseSingleLineComments = True\r\n"
                       "      SingleLineCommentDelimiters = <\r\n"
                       "        item\r\n"
                       "          FontID = 1\r\n"
                       "          LeftDelimiter = ';'\r\n"
                       "        end>\r\n"
                       "    end>\r\n"
                       "  P.FontTable = <\r\n"
                       "    item\r\n"
                       "      FontID = 1\r\n"
                       "      GlobalAttrID = 'Comment'\r\n"
                       "    end>\r\n"
                       "  P.SyntaxVersion = 3\r\n"
                       "end\r\n";

// A scheme file around the given block lines (and optional extra root lines).
std::string Scheme(const std::string& blockLines, const std::string& rootLines = "") {
  // The block lines land inside the only item of P.SyntaxBlocks, while the root lines follow the
  // closed list. An empty first argument therefore still gives one block, with every property at
  // its default.
  return "object S: TSyntaxParser\n  P.SyntaxBlocks = <\n    item\n" + blockLines + "\n    end>\n" +
         rootLines + "  P.SyntaxVersion = 3\nend\n";
}

TEST(SchemeFile, MinimalSchemeLoadsAndHighlights) {
  TSyntaxScheme s;
  s.LoadFromString(kMinimal, "mini.sch");
  EXPECT_EQ(s.Name, "Mini");
  ASSERT_EQ(s.SyntaxBlocks.Count(), 1);
  const auto& b = s.SyntaxBlocks[0];
  EXPECT_EQ(b.Name, "Default");
  ASSERT_EQ(b.SingleLineCommentDelimiters.Count(), 1);
  EXPECT_EQ(b.SingleLineCommentDelimiters[0].LeftDelimiter, ";");
  EXPECT_EQ(b.SingleLineCommentDelimiters[0].FontID, 1);
  ASSERT_EQ(s.FontTable.Count(), 1);
  EXPECT_EQ(s.FontTable[0].GlobalAttrID, "Comment");
  EXPECT_EQ(s.SyntaxVersion, 3);

  // The parser gets the loaded scheme, and line state 0 starts the line outside any open comment
  // or string.
  TSyntaxParser p;
  p.SetSyntaxScheme(s);
  std::string attrs;
  p.ParseLine("a ; b", 0, attrs);
  // "a " gives two bytes 0xFF, because the block names no text attribute and -1 is stored as a
  // byte. From the ';' to the end of the line the three characters "; b" carry FontID 1.
  EXPECT_EQ(attrs, std::string("\xff\xff", 2) + std::string(3, '\x01'));
}

TEST(SchemeFile, ValuesOfEveryKind) {
  // Mixes what the reader uses with what it has to skip: a Name and Tag without the "P." prefix,
  // an unknown nested collection, a set, a binary value and a list under unknown names. Skipped
  // values must still be parsed to their end, or the properties after them would be lost.
  const std::string text =
      "inherited TSyntaxParser [3]\n"
      "  Name = 'ignored'\n  Tag = 7\n"
      "  P.Name = 'it''s' + #65'b'#66 +\n    'c'\n"
      "  P.Unknown.Deep = <item Foo = 1 end>\n"
      "  P.SyntaxBlocks = <\n"
      "    item [0]\n"
      "      NAME = 'Default'\n      id = $10\n      ParentID = -1\n"
      "      CaseSensitive = TRUE\n      UseMetaSymbol = true\n      MetaSymbol = #92\n"
      "      NoSuchProperty = [a, b]\n      Other.Path = {00FF}\n      List = (1 2 'x')\n"
      "      Number = 1.5e3\n"
      "      FirstIdentChars = 'a-z'\n      OtherIdentChars = '\\-0-9a-z'\n"
      "      KeywordSets = <\n        item\n          Keywords = 'caf'#233', '#8364\n        end>\n"
      "    end>\n"
      "  P.FontTable = <\n"
      "    item\n      Font.Charset = RUSSIAN_CHARSET\n      Font.Color = clRed\n      Font.Height = -16\n"
      "      Font.Name = 'Arial'\n      Font.Pitch = fpFixed\n      Font.Style = [fsBold, fsUnderline]\n"
      "      BackColor = $00C0DCC1\n      UseDefFont = False\n    end\n"
      "    item\n      Font.Size = 14\n      Font.Charset = 200\n      BackColor = clBtnFace\n      "
      "Font.Style = []\n"
      "    end>\n"
      "  P.SyntaxVersion = 2\n"
      "END";
  TSyntaxScheme s;
  s.LoadFromString(text);
  // The pieces join as it's + A + b + B + c: a doubled quote stands for one quote, #65 and #66 are
  // character codes, and '+' carries the string on to the next line. The root's plain Name =
  // 'ignored' must not replace this value.
  EXPECT_EQ(s.Name, "it'sAbBc");
  ASSERT_EQ(s.SyntaxBlocks.Count(), 1);
  const auto& b = s.SyntaxBlocks[0];
  // '$' marks a hexadecimal number, so $10 is 16. The property is spelled "id" in the text and the
  // block's name "NAME", so this also shows that property names match in any case.
  EXPECT_EQ(b.ID, 16);
  EXPECT_TRUE(b.CaseSensitive);
  EXPECT_EQ(b.MetaSymbol, '\\');
  EXPECT_EQ(CharSetToString(b.FirstIdentChars), "a-z");
  // The escaped minus stays a single character and is written back escaped. Without the backslash
  // it would be read as the sign of a range.
  EXPECT_EQ(CharSetToString(b.OtherIdentChars), "\\-0-9a-z");
  // #233 and #8364 are Unicode and land in the code page as 0xE9 and 0x80.
  EXPECT_EQ(b.KeywordSets[0].Keywords, "caf\xe9, \x80");
  ASSERT_EQ(s.FontTable.Count(), 2);
  const auto& a = s.FontTable[0];
  // Neither font item states a FontID, so they are numbered in order from the lowest free value: 0
  // here and 1 for the second item.
  EXPECT_EQ(a.FontID, 0);
  EXPECT_EQ(a.Font.Charset, 204);
  EXPECT_EQ(a.Font.Color, clRed);
  // The file gives Font.Height = -16, and the stored value is a point size: 16 * 72 / 96 = 12 at
  // 96 pixels per inch. The second item sets Font.Size directly and needs no conversion.
  EXPECT_EQ(a.Font.Size, 12);
  EXPECT_EQ(a.Font.Name, "Arial");
  EXPECT_EQ(a.Font.Pitch, TFontPitch::fpFixed);
  EXPECT_EQ(a.Font.Style, fsBold | fsUnderline);
  EXPECT_EQ(a.BackColor, 0x00C0DCC1);
  EXPECT_FALSE(a.UseDefFont);
  const auto& a2 = s.FontTable[1];
  EXPECT_EQ(a2.FontID, 1);
  EXPECT_EQ(a2.Font.Size, 14);
  // A character set may be a plain number as well as a name such as RUSSIAN_CHARSET, even when the
  // number is not one of the usual constants.
  EXPECT_EQ(a2.Font.Charset, 200);
  EXPECT_EQ(a2.BackColor, clBtnFace);
  // The file says version 2. Loading brings the scheme up to the current version, so the number in
  // memory is 3 and not the one that was read.
  EXPECT_EQ(s.SyntaxVersion, 3);
}

TEST(SchemeFile, UnreadableFilesFailAndKeepTheScheme) {
  // Each entry breaks one rule of the notation or gives a property a value of the wrong kind. The
  // last one passes its length of 30 explicitly, because a string built from the bare literal
  // would end at the embedded NUL and test something else.
  const std::string bad[] = {
      "",                                                    // no header
      "objekt S: T\nend\n",                                  // not the notation
      "object S: T\n  P.Name = 'open\nend\n",                // unterminated string
      "object S: T\n  P.Name 'x'\nend\n",                    // missing '='
      "object S: T\n  P.Name = 'x'\n",                       // missing end
      "object S: T\n  P.Name = 'x' +\nend\n",                // '+' without a string
      "object S: T\n  P.SyntaxVersion = 'three'\nend\n",     // string for an integer
      "object S: T\n  P.Name = 12\nend\n",                   // integer for a string
      "object S: T\n  P.SyntaxVersion = 99999999999\nend\n", // does not fit 32 bits
      "object S: T\n  P.Name = #\nend\n",                    // '#' without a code
      "object S: T\n  P.Name = 'a'\x01 ~\nend\n",            // a stray symbol as a value
      "object S: T\n  object Child: T\n  end\nend\n",        // nested object
      Scheme("      CaseSensitive = 1"),                     // integer for a Boolean
      Scheme("      UseMetaSymbol = Yes"),                   // not a Boolean name
      Scheme("      MetaSymbol = 'ab'"),                     // more than one character
      Scheme("      FirstIdentChars = [a]"),                 // set for a character set
      Scheme("      BlockDelimiters = 'x'"),                 // string for a collection
      Scheme("      BlockDelimiters = < thing end >"),       // 'item' missing
      Scheme("", "  P.FontTable = <item Font.Color = clNoSuch end>\n"),
      Scheme("", "  P.FontTable = <item Font.Style = [fsHeavy] end>\n"),
      Scheme("", "  P.FontTable = <item Font.Pitch = fpWide end>\n"),
      Scheme("", "  P.FontTable = <item Font.Charset = KLINGON_CHARSET end>\n"),
      std::string("object S: T\n\0P.Name = 'x'\nend\n", 30), // NUL outside a string is no blank
  };
  TSyntaxScheme s;
  s.LoadFromString(kMinimal, "mini.sch");
  // The saved text serves as a fingerprint of the whole scheme. Some bad entries hold a valid
  // P.Name before the point where they fail, so a loader that wrote straight into the scheme
  // without undoing it would be caught by comparing with this text.
  const std::string before = s.SaveToString();
  for (const auto& text : bad) {
    try {
      s.LoadFromString(text, "bad.sch");
      // ADD_FAILURE records the accepted text and lets the loop go on, so one run shows every
      // entry that got through.
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ESchemeError& e) {
      // The message meant for the user names only the file. The details go into cause(), which has
      // to contain the file name followed by a colon, so a change to either text must keep the two
      // apart.
      EXPECT_STREQ(e.what(), "Can't read syntax scheme from file \"bad.sch\".");
      EXPECT_NE(e.cause().find("bad.sch:"), std::string::npos) << e.cause();
    }
    EXPECT_EQ(s.SaveToString(), before) << text;
  }
}

TEST(SchemeFile, LoadErrorIsShownBeforeItPassesOn) {
  std::string shown;
  // OnLoadError is shared by all schemes, and this handler holds a reference to the local
  // variable. It has to be cleared before the test ends, or a failing load in a later test would
  // write to a string that no longer exists.
  TSyntaxScheme::OnLoadError = [&](const std::string& m) { shown = m; };
  TSyntaxScheme s;
  // The handler does not swallow the error: the exception must still reach the caller after the
  // message has been shown.
  EXPECT_THROW(s.LoadFromString("garbage", "g.sch"), ESchemeError);
  TSyntaxScheme::OnLoadError = nullptr;
  EXPECT_EQ(shown, "Can't read syntax scheme from file \"g.sch\".");
}

TEST(SchemeFile, MissingFileNamesFileAndReason) {
  TSyntaxScheme s;
  try {
    // A file that can't be opened raises EFileError, not the ESchemeError used for unreadable
    // content. Callers that handle both cases have to catch both types.
    s.LoadFromFile("/nonexistent/dir/none.sch");
    FAIL();
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/dir/none.sch"), std::string::npos);
    // Both the path and the system's reason must be in the message, so that the user can tell a
    // missing file from another failure.
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
  }
  // The scheme was never loaded, so this is the default block it was created with. The failed load
  // must not have removed it.
  ASSERT_EQ(s.SyntaxBlocks.Count(), 1);
}

TEST(SchemeFile, NoOrEmptyBlockListKeepsDefaultBlock) {
  // One text has no P.SyntaxBlocks at all, the other an empty list. Both must end with the block
  // named "Default" and ID 0, so that code working on a loaded scheme finds at least one block.
  for (const char* text :
       {"object S: T\n  P.Name = 'x'\nend\n", "object S: T\n  P.SyntaxBlocks = <>\nend\n"}) {
    TSyntaxScheme s;
    s.LoadFromString(text);
    ASSERT_EQ(s.SyntaxBlocks.Count(), 1) << text;
    EXPECT_EQ(s.SyntaxBlocks[0].Name, "Default");
    EXPECT_EQ(s.SyntaxBlocks[0].ID, 0);
  }
}

TEST(SchemeUpgrade, VersionOneFilesGetIdentitiesParentsAndBlockIDs) {
  // The text has no P.SyntaxVersion, so it is taken as the oldest form. The blocks cover the cases
  // of the upgrade: A and C lack an ID, B already holds 0, and B's ParentID = 7 names no block.
  const std::string text = "object S: T\n  P.SyntaxBlocks = <\n"
                           "    item Name = 'A' FIText = 4 end\n"
                           "    item Name = 'B' ID = 0 ParentID = 7\n"
                           "      UseStrings = True UseSingleLineStrings = True\n"
                           "      SingleLineStringDelimiters = <item FontID = 5 LeftDelimiter = '\"' end>\n"
                           "      BlockDelimiters = <item LeftDelimiter = '<' end> end\n"
                           "    item Name = 'C' FIIdentifier = 6 end>\n"
                           "  P.FontTable = <item FontID = 4 end item FontID = 5 end item FontID = 6 end\n"
                           "    item FontID = 5 end>\nend\n";
  TSyntaxScheme s;
  s.LoadFromString(text);
  EXPECT_EQ(s.SyntaxVersion, 3);
  // Missing IDs are filled with the lowest values not used anywhere in the list, including by
  // later blocks. A would get 0, but B owns it, so A becomes 1 and C becomes 2.
  EXPECT_EQ(s.SyntaxBlocks[0].ID, 1); // 0 is taken by B
  EXPECT_EQ(s.SyntaxBlocks[1].ID, 0);
  EXPECT_EQ(s.SyntaxBlocks[2].ID, 2);
  EXPECT_EQ(s.SyntaxBlocks[0].ParentID, -1);
  // The first block becomes the root with parent -1, and the others are hung below it. B's stored
  // ParentID of 7 is replaced by 1, the new ID of A.
  EXPECT_EQ(s.SyntaxBlocks[1].ParentID, 1);
  EXPECT_EQ(s.SyntaxBlocks[2].ParentID, 1);
  // A font item learns its block from the block that refers to its FontID. FontID 4 is the text
  // attribute of A (ID 1), 5 belongs to a string delimiter of B (ID 0), and 6 is the identifier
  // attribute of C (ID 2).
  EXPECT_EQ(s.FontTable[0].BlockID, 1);
  EXPECT_EQ(s.FontTable[1].BlockID, 0);
  EXPECT_EQ(s.FontTable[2].BlockID, 2);
  EXPECT_EQ(s.FontTable[3].BlockID, 0) << "only the first item with the FontID is claimed";

  // Version 2 files skip the numbering of blocks: a missing ID or ParentID stays -1, and only the
  // version number moves up to 3.
  const std::string v2 = "object S: T\n  P.SyntaxBlocks = <item Name = 'A' end item Name = 'B' end>\n"
                         "  P.SyntaxVersion = 2\nend\n";
  TSyntaxScheme s2;
  s2.LoadFromString(v2);
  EXPECT_EQ(s2.SyntaxBlocks[0].ID, -1);
  EXPECT_EQ(s2.SyntaxBlocks[1].ParentID, -1);
  EXPECT_EQ(s2.SyntaxVersion, 3);
}

TEST(CharSetNotation, ReadingAndCanonicalWriting) {
  struct Case {
    const char* in;
    // The writer goes through the set in byte order and joins neighbours into ranges. The set read
    // from "ab\" is therefore written as an escaped backslash (0x5C) followed by a-b.
    const char* canonical;
  } cases[] = {
      {"\\-a-c", "\\-a-c"}, // escaped minus, then a range from a
      {"a-c-e", "a-e"},     // the second range also starts at a
      {"c-a", "c"},         // a backwards range adds nothing
      {"A-Z_a-z", "A-Z_a-z"},
      {"z-", "z"},         // a trailing minus ranges to #0: nothing
      {"-c", "\0-c"},      // from #0 (written as the byte itself)
      {"\\\\", "\\\\"},    // an escaped backslash
      {"ab\\", "\\\\a-b"}, // a lone backslash at the end is itself
      {"", ""},
  };
  for (const auto& c : cases) {
    TCharSet set = CharSetFromString(c.in);
    // The result for "-c" begins with a NUL byte, so the table's C string would look empty. The
    // three bytes are spelled out with their length instead.
    const std::string want = std::string(c.in) == "-c" ? std::string("\0-c", 3) : std::string(c.canonical);
    EXPECT_EQ(CharSetToString(set), want) << c.in;
    // Whatever the spelling of the input, the canonical text must read back as the same set.
    // Otherwise saving a scheme would change which characters form an identifier.
    EXPECT_EQ(CharSetFromString(CharSetToString(set)), set) << c.in;
  }
  EXPECT_EQ(CharSetToString(DefaultOtherIdentChars()), "0-9A-Z_a-z");
}

TEST(FontTable, NewItemsSkipTwelveAndTakenValues) {
  TFontList list;
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(list.Add().FontID, i);
  // The twelve items above took 0 to 11. FontID 12 is passed over because it stands for the
  // built-in Url attribute, so the next item gets 13.
  EXPECT_EQ(list.Add().FontID, 13);
  // Moving an item to 200 frees its old value 3, and the next Add takes that lowest gap instead of
  // counting on from 13.
  list[3].FontID = 200;
  EXPECT_EQ(list.Add().FontID, 3);
  TFontList full;
  // The values 0 to 255 without 12 give exactly 255 automatic FontIDs. One more item can still be
  // added, but it gets -1, the same as an item created outside a list.
  for (int i = 0; i < 255; ++i)
    full.Add();
  EXPECT_EQ(full.Add().FontID, -1);
  EXPECT_EQ(TAttrItem().FontID, -1);
}

TEST(Attributes, EmptyTableAndUrlAttribute) {
  TSyntaxParser p;
  const auto& s = p.SyntaxScheme();
  // Covers values without an item and values outside a byte on both sides. The addresses are
  // compared, so the lookup must return the scheme's own whitespace attribute and not an equal
  // copy.
  for (int id : {-1, 0, 5, 255, 256})
    EXPECT_EQ(&s.AttrByID(id), &s.WhitespaceAttr()) << id;
  EXPECT_EQ(&s.AttrByID(12), &s.UrlAttr());
  EXPECT_EQ(p.GetAttrFont(12)->Style, fsUnderline);
  EXPECT_EQ(p.GetAttrFont(12)->Color, 0xFF0000) << "the Url style's colour, even without global options";
  EXPECT_EQ(p.GetAttrFont(0)->Name, "Courier New");
  EXPECT_EQ(p.GetAttrFont(0)->Size, 10);
  TColor back = 0;
  EXPECT_TRUE(p.GetAttrBackColor(200, back));
  EXPECT_EQ(back, clWindow);

  TSyntaxScheme withTwelve;
  withTwelve.LoadFromString(Scheme("      Name = 'Default'", "  P.FontTable = <item FontID = 12 end>\n"));
  p.SetSyntaxScheme(withTwelve);
  // An item of the scheme's own with FontID 12 takes precedence over the built-in Url attribute.
  EXPECT_EQ(&p.SyntaxScheme().AttrByID(12), &p.SyntaxScheme().FontTable[0]);
}

TEST(Attributes, GlobalStylesAndBlockChain) {
  // Item 2 reaches 'Default' through its block 'Inner', item 3 names a global style and a block
  // that don't exist, and item 4 sits in a block whose parents point at each other. Each of the
  // checks below follows one of these paths.
  const std::string text = "object S: T\n  P.SyntaxBlocks = <\n"
                           "    item Name = 'Default' ID = 0 FIText = 1 end\n"
                           "    item Name = 'Inner' ID = 1 ParentID = 0 end\n"
                           "    item Name = 'Loop1' ID = 5 ParentID = 6 FIText = 9 end\n"
                           "    item Name = 'Loop2' ID = 6 ParentID = 5 end>\n"
                           "  P.FontTable = <\n"
                           "    item FontID = 1 Font.Name = 'Arial' Font.Height = -16 UseDefFont = False\n"
                           "      BackColor = clYellow UseDefBack = False end\n"
                           "    item FontID = 2 GlobalAttrID = 'Comment' BlockID = 1 Font.Color = clRed "
                           "Font.Style = [fsBold] end\n"
                           "    item FontID = 3 GlobalAttrID = 'NoSuchStyle' BlockID = 99 Font.Color = "
                           "clLime Font.Style = [fsStrikeOut] end\n"
                           "    item FontID = 4 BlockID = 5 end\n"
                           "    item FontID = 9 end>\n"
                           "  P.SyntaxVersion = 3\nend\n";
  TSyntaxParser p;
  // The load, the switch and the reset are bracketed so that they count as one change. Attributes
  // are read only after EndUpdate.
  p.BeginUpdate();
  p.SyntaxScheme().LoadFromString(text);
  p.SetUseGlobalOptions(true);
  p.Reset();
  p.EndUpdate();

  const TFont* comment = p.GetAttrFont(2);
  // The global style 'Comment' supplies the colour and style, so the item's own clRed and bold are
  // passed over.
  EXPECT_EQ(comment->Color, 0x808080);
  EXPECT_EQ(comment->Style, fsItalic);
  EXPECT_EQ(comment->Name, "Arial") << "inherited through the block chain";
  // 'Inner' has no text attribute, so the walk goes on to 'Default' and its item 1. That item has
  // UseDefFont and UseDefBack off and so provides Arial, the size 12 from height -16, and the
  // yellow background.
  EXPECT_EQ(comment->Size, 12);
  TColor back = 0;
  p.GetAttrBackColor(2, back);
  EXPECT_EQ(back, clYellow);

  const TFont* unknown = p.GetAttrFont(3);
  // An unknown style name leaves the item's own colour and style in force. Block 99 doesn't exist
  // either, so there is no chain to inherit a font name from.
  EXPECT_EQ(unknown->Color, clLime);
  EXPECT_EQ(unknown->Style, fsStrikeOut);
  EXPECT_EQ(unknown->Name, "Courier New") << "the global font";

  // A cycle of ParentID values ends the walk at the base values.
  EXPECT_EQ(p.GetAttrFont(4)->Name, "Courier New");

  // Without global options the attribute keeps its own colour.
  p.SetUseGlobalOptions(false);
  EXPECT_EQ(p.GetAttrFont(2)->Color, clRed);
  EXPECT_EQ(p.GetAttrFont(2)->Style, fsBold);
}

TEST(Attributes, DefaultAttributeIsTheBaseWithoutGlobalOptions) {
  TSyntaxParser p;
  TFont f;
  f.Name = "DejaVu Sans Mono";
  f.Size = 13;
  f.Color = clNavy;
  p.SetDefaultFont(f);
  p.SetDefaultBackColor(clSilver);
  EXPECT_EQ(p.GetAttrFont(0)->Name, "DejaVu Sans Mono");
  EXPECT_EQ(p.GetAttrFont(0)->Color, clNavy);
  TColor back = 0;
  p.GetAttrBackColor(0, back);
  EXPECT_EQ(back, clSilver);
  EXPECT_EQ(p.DefaultAttr().Font.Name, "DejaVu Sans Mono");
}

TEST(KeywordTables, BucketsByFirstByte) {
  for (bool cs : {false, true}) {
    TSyntaxScheme s;
    // The first set has a blank after a comma and two empty entries, which must vanish. The third
    // uses quoted words: quotes keep the blank in "a b", and a doubled quote inside them stands
    // for one.
    s.LoadFromString(Scheme(std::string("      Name = 'Default'\n      CaseSensitive = ") +
                            (cs ? "True" : "False") +
                            "\n      UseKeywords = True\n"
                            "      KeywordSets = <item Keywords = 'Begin, END,,' end\n"
                            "        item UseToken = False Keywords = 'x' end\n"
                            "        item Keywords = ' \"a b\",\"q\"\"\" ,c' end>"));
    const auto& sets = s.SyntaxBlocks[0].Tables().KeywordSets;
    ASSERT_EQ(sets.size(), 2u) << "unused sets are left out";
    // Index keeps the set's place in the scheme's list, so the second prepared set still points at
    // item 2 after the unused item 1 was dropped.
    EXPECT_EQ(sets[1].Index, 2);
    const auto& b = sets[0];
    EXPECT_EQ(b.Buckets.size(), 2u);
    if (cs) {
      // Words are stored between commas, so looking for a word with a comma on both sides finds
      // whole words only. Without case sensitivity both the words and the bucket's byte are in
      // lower case.
      EXPECT_EQ(b.Bucket('B'), ",Begin,");
      EXPECT_EQ(b.Bucket('E'), ",END,");
    } else {
      EXPECT_EQ(b.Bucket('b'), ",begin,");
      EXPECT_EQ(b.Bucket('e'), ",end,");
    }
    EXPECT_EQ(sets[1].Bucket('a'), ",a b,");
    EXPECT_EQ(sets[1].Bucket('q'), ",q\",");
    EXPECT_EQ(sets[1].Bucket('c'), ",c,");
  }
}

TEST(PreparedTables, UsedListsSwitchListsAndFreeSymbols) {
  const std::string text =
      "object S: T\n  P.SyntaxBlocks = <\n"
      "    item Name = 'Default' ID = 0 UseComments = True UseSingleLineComments = True\n"
      "      SingleLineCommentDelimiters = <item LeftDelimiter = '#' UseToken = False end\n"
      "        item LeftDelimiter = '//' end> end\n"
      "    item Name = 'Tag' ID = 1 ParentID = 0 CaseSensitive = True\n"
      "      BlockDelimiters = <item LeftDelimiter = '<' RightDelimiter = '>' DelimitersArePartOfBlock = "
      "True end\n"
      "        item LeftDelimiter = '{' UseToken = False end\n"
      "        item LeftDelimiter = '[' RightDelimiter = ']' end> end>\n"
      "  P.SyntaxVersion = 3\nend\n";
  TSyntaxScheme s;
  s.LoadFromString(text);
  const auto& t = s.SyntaxBlocks[0].Tables();
  ASSERT_EQ(t.SingleLineComments.Count(), 1);
  EXPECT_EQ(t.SingleLineComments.Delimiters[0], "//");
  // The unused '#' item is left out, yet the index still counts it: '//' is entry 0 of the
  // prepared list and item 1 of the scheme's list.
  EXPECT_EQ(t.SingleLineComments.Index[0], 1);
  ASSERT_EQ(t.AtPosition.size(), 1u);
  // The tables of block 0 hold the openings of its child 'Tag'. The low byte is the delimiter's
  // place in the child's list, 0 for '<' and 2 for '[', with the unused '{' still counted at 1.
  // Bit 17 is set just for '<', whose delimiters are part of the block; that opening is looked up
  // at the position itself, '[' behind it.
  EXPECT_EQ(t.AtPosition[0].Code, (1u << 17) | (1u << 16) | (1u << 8) | 0u);
  ASSERT_EQ(t.BehindPosition.size(), 1u);
  EXPECT_EQ(t.BehindPosition[0].Code, (1u << 16) | (1u << 8) | 2u);
  // A character is free when no used delimiter contains it and it can't be part of an identifier.
  // '#' and '{' occur only in unused items and stay free, while '_' is an identifier character by
  // default.
  const auto& free = s.FreeSymbolChars();
  for (char c : std::string("/<>[]"))
    EXPECT_FALSE(free[static_cast<unsigned char>(c)]) << c;
  for (char c : std::string("#{}!;_"))
    EXPECT_EQ(free[static_cast<unsigned char>(c)], c != '_') << c;
}

TEST(Assignment, CopiesContentAndRefusesOtherClasses) {
  TSyntaxScheme a;
  a.LoadFromString(kMinimal);
  TSyntaxScheme b;
  b.Assign(a);
  EXPECT_EQ(b.SaveToString(), a.SaveToString());
  // Assigning a scheme to itself must not clear it before the copy is read.
  b.Assign(b);
  EXPECT_EQ(b.SaveToString(), a.SaveToString());

  TLineToken line;
  TBlockToken block;
  block.LeftDelimiter = "(*";
  block.RightDelimiter = "*)";
  // Both token classes have a LeftDelimiter, but Assign accepts only a matching class, and the
  // same holds for the lists below. The error is raised instead of copying the part they share.
  EXPECT_THROW(line.Assign(block), EConvertError);
  EXPECT_THROW(a.Assign(line), EConvertError);
  TBlockToken copy;
  copy.Assign(block);
  EXPECT_EQ(copy.RightDelimiter, "*)");
  TLineTokenList l1;
  TBlockTokenList l2;
  EXPECT_THROW(l1.Assign(l2), EConvertError);
}

TEST(SchemeWriter, CanonicalFormLeavesDefaultsOut) {
  TSyntaxScheme s;
  s.LoadFromString(kMinimal);
  s.SyntaxBlocks[0].UseMetaToWrapLines = false; // not stored while UseMetaSymbol is False
  // The octal escape ends after three digits, so the letter after it stays a letter; a hexadecimal
  // escape would have taken the 'a' as another digit. The name tests a control character, a byte
  // above 127 and a quote at once.
  s.SyntaxBlocks[0].Name = "Def\001ault\xe9'";
  const std::string out = s.SaveToString();
  // The root object is always written as SyntaxParser, whatever name the file had. The control
  // character and the byte 0xE9 become the codes #1 and #233, and the final quote is a quoted
  // string holding one doubled quote.
  EXPECT_EQ(out, "object SyntaxParser: TSyntaxParser\r\n"
                 "  P.Name = 'Mini'\r\n"
                 "  P.SyntaxBlocks = <\r\n"
                 "    item\r\n"
                 "      Name = 'Def'#1'ault'#233''''\r\n"
                 "      ID = 0\r\n"
                 "      UseComments = True\r\n"
                 "      UseSingleLineComments = True\r\n"
                 "      SingleLineCommentDelimiters = <\r\n"
                 "        item\r\n"
                 "          FontID = 1\r\n"
                 "          LeftDelimiter = ';'\r\n"
                 "        end>\r\n"
                 "    end>\r\n"
                 "  P.FontTable = <\r\n"
                 "    item\r\n"
                 "      FontID = 1\r\n"
                 "      GlobalAttrID = 'Comment'\r\n"
                 "    end>\r\n"
                 "  P.SyntaxVersion = 3\r\n"
                 "end\r\n");
  TSyntaxScheme back;
  back.LoadFromString(out);
  EXPECT_EQ(back.SyntaxBlocks[0].Name, "Def\001ault\xe9'");
}

// Every byte value survives the writer's quoting and codes, in strings and in character sets.
TEST(SchemeWriter, EveryByteRoundTrips) {
  TSyntaxScheme s;
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  s.Name = all;
  s.SyntaxBlocks[0].OtherIdentChars.set();
  // Reads as an escaped backslash, then an escaped minus that starts a range up to '/'. That range
  // holds '-', '.' and '/', which with the backslash makes four characters.
  s.SyntaxBlocks[0].FirstIdentChars = CharSetFromString(R"(\\\--/)");
  TSyntaxScheme back;
  back.LoadFromString(s.SaveToString());
  EXPECT_EQ(back.Name, all);
  EXPECT_TRUE(back.SyntaxBlocks[0].OtherIdentChars.all());
  EXPECT_EQ(back.SyntaxBlocks[0].FirstIdentChars, s.SyntaxBlocks[0].FirstIdentChars);
  EXPECT_EQ(back.SyntaxBlocks[0].FirstIdentChars.count(), 4u) << "backslash and '-' to '/'";
}

// Every scheme we ship or test with reads back to itself.
TEST(SchemeWriter, RoundTripOfEveryScheme) {
  std::vector<std::filesystem::path> files;
  for (const auto& dir : {std::filesystem::path(QUORBEL_SOURCE_DIR) / "data",
                          std::filesystem::path(QUORBEL_TEST_DIR) / "fixtures"})
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".sch")
        files.push_back(e.path());
  // Without this check a wrong directory would give an empty list, and the loop below would pass
  // without testing anything.
  ASSERT_GE(files.size(), 4u) << "html.sch and the fixtures";
  for (const auto& f : files) {
    TSyntaxScheme first;
    first.LoadFromFile(f);
    const std::string written = first.SaveToString();
    TSyntaxScheme second;
    second.LoadFromString(written, f.string());
    // The second text is compared with the first written text and not with the file, since a
    // fixture may be laid out by hand in another way than the writer would.
    EXPECT_EQ(second.SaveToString(), written) << f;
    // The same tables, so the same highlighting.
    ASSERT_EQ(second.SyntaxBlocks.Count(), first.SyntaxBlocks.Count()) << f;
    for (int i = 0; i < first.SyntaxBlocks.Count(); ++i) {
      const auto& a = first.SyntaxBlocks[i].Tables();
      const auto& b = second.SyntaxBlocks[i].Tables();
      EXPECT_EQ(a.AtPosition.size(), b.AtPosition.size());
      EXPECT_EQ(a.KeywordSets.size(), b.KeywordSets.size());
      for (size_t k = 0; k < a.KeywordSets.size(); ++k)
        EXPECT_EQ(a.KeywordSets[k].Buckets, b.KeywordSets[k].Buckets);
    }
    EXPECT_EQ(second.FreeSymbolChars(), first.FreeSymbolChars()) << f;
  }
}

TEST(SchemeWriter, SaveToFileReplacesWholeFile) {
  qtest::TempDir dir("syn");
  TSyntaxScheme s;
  s.LoadFromString(kMinimal);
  s.SaveToFile(dir / "out.sch");
  TSyntaxScheme back;
  back.LoadFromFile(dir / "out.sch");
  EXPECT_EQ(back.SaveToString(), s.SaveToString());
  // Saving does not create missing directories: it fails with EFileError and leaves nothing
  // behind.
  EXPECT_THROW(s.SaveToFile(dir / "missing" / "out.sch"), EFileError);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Counts the two notifications a parser sends, so the tests can tell one combined change from
// several.
class Recorder : public TParserListener {
public:
  int changed = 0, freed = 0;
  void ParserChanged(TSimpleParser&) override { ++changed; }
  void ParserFreed(TSimpleParser&) override { ++freed; }
};

TEST(ParserChanges, UpdatesListenersAndGlobalOptions) {
  // The recorder is declared outside the inner block so that it outlives the parser. It must still
  // be there when the parser's destructor reports ParserFreed.
  Recorder r;
  {
    TSyntaxParser p;
    p.AddListener(&r);
    // Adding the same listener twice must register it once. Otherwise the counts below would come
    // out doubled.
    p.AddListener(&r);
    p.BeginUpdate();
    p.BeginUpdate();
    p.SetUseGlobalOptions(true);
    p.Reset();
    p.EndUpdate();
    // Updates nest: the inner EndUpdate reports nothing, and the outer one sends a single
    // notification for both changes made in between.
    EXPECT_EQ(r.changed, 0);
    p.EndUpdate();
    EXPECT_EQ(r.changed, 1);

    GlobalTextStyles().Changed();
    EXPECT_EQ(r.changed, 2);
    p.SetUseGlobalOptions(false);
    EXPECT_EQ(r.changed, 3);
    GlobalTextStyles().Changed();
    EXPECT_EQ(r.changed, 3) << "global changes matter only with UseGlobalOptions";

    Recorder gone;
    p.AddListener(&gone);
    // This recorder is destroyed before the parser, because it is declared after it in the same
    // block. It therefore has to be removed first, or the parser would call a dead object.
    p.RemoveListener(&gone);
    p.Changed();
    EXPECT_EQ(gone.changed, 0);
  }
  EXPECT_EQ(r.freed, 1);
}

TEST(ParserChanges, GlobalStyleChangeRecolours) {
  TSyntaxParser p;
  p.SyntaxScheme().LoadFromString(kMinimal);
  p.SetUseGlobalOptions(true);
  auto& g = GlobalTextStyles();
  const TTextStyle* comment = g.Find("COMMENT");
  ASSERT_NE(comment, nullptr);
  // Find hands out a pointer to const and ignores case. The cast edits the style table shared by
  // the whole program, and the parser takes up the new colour once Changed has been called.
  const_cast<TTextStyle*>(comment)->Font.Color = clTeal;
  g.Changed();
  EXPECT_EQ(p.GetAttrFont(1)->Color, clTeal);
  // Restores the shared styles, since later tests in the same process expect the default comment
  // colour 0x808080.
  g.SetDefaults();
  g.Changed();
  EXPECT_EQ(p.GetAttrFont(1)->Color, 0x808080);
  EXPECT_EQ(g.Styles.size(), 25u);
}

TEST(ParserLoading, LoadSchemeFileInTheProgramsOrder) {
  Recorder r;
  TSyntaxParser p;
  p.AddListener(&r);
  p.LoadSchemeFile(std::filesystem::path(QUORBEL_SOURCE_DIR) / "data" / "html.sch");
  // Loading a scheme file also turns the global styles on, which is why the html tags below show
  // the style's colour.
  EXPECT_TRUE(p.UseGlobalOptions());
  EXPECT_FALSE(p.Updating());
  EXPECT_EQ(r.changed, 1) << "one repaint for the whole load";
  EXPECT_EQ(p.SyntaxScheme().Name, "HTML");
  EXPECT_EQ(p.GetAttrFont(1)->Color, 0xFF0000) << "Html tags";
  // A failing load must still close the update it opened and keep the old scheme. Otherwise the
  // parser would stay silent for good.
  EXPECT_THROW(p.LoadSchemeFile("/nonexistent.sch"), EFileError);
  EXPECT_FALSE(p.Updating());
  EXPECT_EQ(p.SyntaxScheme().Name, "HTML");
}

} // namespace

namespace {
// Long tables and chains must load in linear time: a quadratic step would take minutes here.
TEST(SchemeFile, LargeSchemesLoadQuickly) {
  // The sizes stress several steps at once: a parent chain 40000 blocks deep, two keyword sets in
  // each block, and 80000 font items without a FontID. There is no version line, so the upgrade
  // runs over all of it too.
  const int n = 40000;
  std::string text = "object S: T\n  P.SyntaxBlocks = <\n";
  for (int i = 0; i < n; ++i)
    text += "item ParentID = " + std::to_string(i - 1) + " FIText = " + std::to_string(i % 300) +
            " UseKeywords = True KeywordSets = <item Keywords = 'k" + std::to_string(i) +
            "' end item end> end\n";
  text += ">\n  P.FontTable = <\n";
  for (int i = 0; i < 2 * n; ++i)
    text += "item end\n";
  text += ">\nend\n";
  qb::TSyntaxParser p;
  p.SyntaxScheme().LoadFromString(text);
  const auto& s = p.SyntaxScheme();
  EXPECT_EQ(s.SyntaxBlocks.Count(), n);
  EXPECT_EQ(s.SyntaxBlocks[n - 1].ParentID, s.SyntaxBlocks[0].ID) << "upgraded";
  // Item 13 has FontID 14 because 12 is skipped. The free values run out after 255 items, so item
  // 300 is left with -1.
  EXPECT_EQ(s.FontTable[13].FontID, 14);
  EXPECT_EQ(s.FontTable[300].FontID, -1);
}
} // namespace

namespace {
// The shipped scheme is kept in the writer's form, so rewriting it changes nothing.
TEST(SchemeWriter, ShippedSchemeIsCanonical) {
  const auto file = std::filesystem::path(QUORBEL_SOURCE_DIR) / "data" / "html.sch";
  qb::TSyntaxScheme s;
  s.LoadFromFile(file);
  // After a change to the writer's format or to the order of its properties, html.sch has to be
  // saved again, or this comparison fails.
  EXPECT_EQ(s.SaveToString(), qtest::readFile(file));
}
} // namespace
