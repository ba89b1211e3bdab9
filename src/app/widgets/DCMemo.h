#pragma once
// The code editor of both panes: a QPlainTextEdit with a line-number gutter, tab stops at 9, 17, ...,
// word wrap, the "Visual Studio" key mapping, find and replace, its own options dialog, and
// highlighting through a TSyntaxParser. Its text is single-byte in the ANSI code page underneath:
// a character the code page cannot hold never enters the editor unreported.
#include "app/widgets/DCMemoHighlighter.h"
#include "app/widgets/QtColor.h"
#include "export/TextBuffer.h"
#include "syntax/dcSyntax.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;

namespace qapp {

class TDCFindDialog;
class TDCReplaceDialog;
class TMessageBoxes;

// The options of the editor, display and colour pages (the colours are the global text styles).
struct TDCMemoOptions {
  QFont Font = DefaultFont();
  bool WordWrap = true;
  bool LineNumbers = true;
  bool AutoIndent = false;
  bool ColorHighlighting = true;
  bool SmartHome = true;
  QString TabStops = "9,17";

  static QFont DefaultFont(); // Tahoma as the system's editors use it, or fontconfig's substitute
  friend bool operator==(const TDCMemoOptions&, const TDCMemoOptions&) = default;
};

// What Find, Find Next and Replace look for.
struct TDCSearchOptions {
  QString Text;
  QString ReplaceWith;
  bool MatchCase = false;
  bool WholeWords = false;
  bool Backward = false;
  bool EntireScope = false; // from the start (the end when backward) instead of the caret
  bool PromptOnReplace = true;
};

class TDCMemo : public QPlainTextEdit, private TDCHighlightView {
  Q_OBJECT
public:
  explicit TDCMemo(QWidget* parent = nullptr);
  ~TDCMemo() override;

  // --- Syntax: the memo's own parser starts with the empty scheme (one "Default" block).
  qb::TSyntaxParser& SyntaxParser() const { return *FParser; }
  // A parser owned elsewhere (the main window's), or nullptr for the memo's own.
  void SetSyntaxParser(qb::TSyntaxParser* parser);
  // Copies the scheme into the current parser; the text is highlighted again.
  void SetScheme(const qb::TSyntaxScheme& scheme);
  // Back to the empty scheme.
  void SetEmptyScheme();
  static const qb::TSyntaxScheme& EmptyScheme();

  // --- Files. Bytes are text in the code page; a file that is UTF-8 with non-ASCII characters is
  // converted to it. Throws qb::EFileError naming the file and the reason; the editor keeps its text.
  qb::TLoadReport LoadFromFile(const QString& fileName);
  // Every line followed by CR LF, the bytes in the code page; the file is replaced only when the
  // whole text was written. Throws qb::EFileError naming the file and the reason.
  void SaveToFile(const QString& fileName);
  // The file last loaded or saved, as given (the document title of the exports); empty if none.
  QString FileName() const { return FFileName; }
  // Empty, unmodified and untitled again: a text typed or pasted next is not taken for the file.
  void Close();

  // --- Text in the code page.
  std::string AnsiText() const; // every line followed by CR LF; empty for an empty editor
  void SetAnsiText(std::string_view text);
  std::string AnsiLine(int line) const;
  int CodePage() const { return FCodePage.CodePage(); }
  // On ("Unicode"): the text is UTF-8 in and out, every character kept; off: the ANSI code page,
  // what it cannot hold reported. Turning it on keeps the text. Turning it off replaces what the
  // code page lacks by '?' and forgets the undo steps, which could bring such characters back; the
  // notice of the loss, naming subject and the lines, is returned (empty when nothing was lost).
  QString SetUnicode(bool on, const QString& subject = QStringLiteral("Text"));
  bool Unicode() const { return FCodePage.Unicode(); }
  // Copies text, look, tab stops and the document title into a headless buffer for the conversions.
  void CopyTo(qb::TTextBuffer& buffer) const;
  // The whole text with its highlighting, through the export driver. Throws qb::EExportError
  // naming the file and the reason; nothing is left of a file that failed.
  void SaveAsHTML(const QString& fileName) const;
  void SaveAsRTF(const QString& fileName) const;

  bool Modified() const;
  void SetModified(bool modified);

  // A large text is shown from its first screen on and the rest is added in slices of the event
  // loop. Until then QPlainTextEdit's own text accessors see a part of it: read the text through
  // the memo (AnsiText, CopyTo, SaveToFile), which adds the rest first, as any input does.
  bool Loading() const { return FPendingAt < FPending.size(); }
  void FinishLoading();
  static constexpr qsizetype kFirstPart = 64 * 1024;     // characters shown at once
  static constexpr qsizetype kLoadInSlices = 512 * 1024; // texts from this size on
  static constexpr int kLoadSliceMs = 8;                 // beside a highlighting slice in the same turn

  // --- Highlighting (also for tests and the export).
  std::string LineAttributes(int line);
  qb::TLineState LineStateAfter(int line);
  const TDCMemoHighlighter& Highlighter() const { return *FHighlighter; }

  // --- Options.
  const TDCMemoOptions& Options() const { return FOptions; }
  void SetOptions(const TDCMemoOptions& options);

  // --- The context menu: the window's Edit commands, so one rule decides for every path.
  void SetContextMenu(QMenu* menu);
  void SetContextActions(const QList<QAction*>& actions);

  // Questions and notices of find and replace; none: they are not shown.
  void SetMessageBoxes(TMessageBoxes* boxes) { FMessageBoxes = boxes; }

  // --- Search.
  const TDCSearchOptions& SearchOptions() const { return FSearch; }
  // Looks once from the caret (or from the scope's start) and selects the match.
  bool Search(const TDCSearchOptions& options);
  // Replaces the selection when it is a match, then finds the next one.
  bool ReplaceOne(const TDCSearchOptions& options);
  // One undo step; returns the number of replacements.
  int ReplaceAll(const TDCSearchOptions& options);
  TDCFindDialog* FindDialog() const;
  TDCReplaceDialog* ReplaceDialog() const;

  int GutterWidth() const;

public slots:
  void Undo();
  void Redo();
  void Cut();
  void Copy();
  void Paste();
  void Delete(); // the selection
  void SelectAll();
  void Find();
  void FindNext();
  void FindPrevious();
  void Replace();
  // The editor, display and colour pages; true when OK applied them.
  bool EditorOptions();
  void ToggleOverwrite();

signals:
  void overwriteChanged(bool overwrite);
  // Characters the code page cannot hold were typed, pasted or found in a file.
  void codePageLoss(const QString& message);

protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void insertFromMimeData(const QMimeData* source) override;
  QMimeData* createMimeDataFromSelection() const override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void changeEvent(QEvent* e) override;

private:
  friend class TDCMemoGutter;
  // TDCHighlightView
  std::pair<int, int> VisibleBlocks() const override;
  QTextCharFormat AttrFormat(std::uint8_t a) const override;
  void RepaintText() override;

  void StartText(QString text);
  QString JoinLines(const std::vector<std::string_view>& lines) const;
  void LoadSlice();
  void AppendPending(qsizetype upTo);
  void PaintGutter(QPaintEvent* e);
  void UpdateGutterWidth();
  void UpdateGutter(const QRect& rect, int dy);
  void ApplyLook();
  void ApplyTabStops();
  bool MappedKey(QKeyEvent* e);
  bool IsMappedKey(const QKeyEvent* e) const;
  void SmartHome(bool select);
  void ScrollLines(int lines);
  void CutLine(bool toClipboard);
  void ChangeCase(bool upper);
  void IndentSelection(bool outdent);
  void InsertNewLine();
  QString Hold(const QString& text, const QString& what);
  // The whole text in the code page; the notice of what it lost, empty when nothing.
  QString HoldText(const QString& subject);
  void ReportLoss(int count, int line, const QString& what);
  bool Matches(const QTextCursor& c, const TDCSearchOptions& o) const;
  QTextCursor FindFrom(const QTextCursor& from, const TDCSearchOptions& o) const;
  void NotFound(const TDCSearchOptions& o);

  TCodePageMap FCodePage;
  QString FPending; // the text being loaded; FPendingAt onwards is not in the document yet
  qsizetype FPendingAt = 0;
  int FLoadLines = 0; // lines of the text being loaded: the gutter is wide enough from the start
  bool FAppending = false;
  QTimer* FLoadTimer = nullptr;
  std::unique_ptr<qb::TSyntaxParser> FOwnParser;
  qb::TSyntaxParser* FParser = nullptr;
  std::unique_ptr<TDCMemoHighlighter> FHighlighter;
  QWidget* FGutter = nullptr;
  TDCMemoOptions FOptions;
  QString FFileName;
  QPointer<QMenu> FContextMenu;
  QList<QAction*> FContextActions;
  TMessageBoxes* FMessageBoxes = nullptr;
  TDCSearchOptions FSearch;
  bool FSearched = false;
  QPointer<TDCFindDialog> FFindDialog;
  QPointer<TDCReplaceDialog> FReplaceDialog;
};

} // namespace qapp
