#pragma once
// Helpers of the setup-dialog tests: the desktop hooks answered by the test, a scratch folder,
// outside readers run without a shell, and answering a modal dialog once it shows.
#include "app/dialogs/DlgControls.h"
#include "app/dialogs/gtDocumentDlg.h"
#include "app/widgets/MessageBoxes.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace dlgtest {

// Replaces the colour, picture and message-box hooks for the lifetime of the object.
struct THooks {
  THooks();
  ~THooks();
  qapp::TRecordingMessageBoxes boxes;
  QStringList Errors() const; // texts of the error boxes shown
  void ClearErrors() { boxes.Clear(); }
  QColor chosenColor;  // the colour dialog's answer (invalid: cancelled)
  QColor initialColor; // what the colour dialog was preset to
  QString picturePath; // the picture dialog's answer
  qapp::TDialogHooks saved;
};

// A scratch folder under the build tree's test area.
std::unique_ptr<QTemporaryDir> ScratchDir();
// A small picture of one colour, saved as PNG.
QString WritePicture(const QString& dir, int width, int height, QColor color);

struct TRun {
  int exitCode = -1;
  QString out;
};
// Runs the program with the arguments (no shell); exitCode -1 when it is missing or failed to start.
TRun Run(const QString& program, const QStringList& args);
// Fails the calling test with the Debian package when the program is not installed.
bool HaveTool(const QString& program);

// A new engine of a kind: "pdf", "excel", "lotus", "quattro", "bmp", "jpeg", "png" or "svg".
std::unique_ptr<qb::TgtCustomDocumentEngine> MakeEngine(const QString& kind);

// Runs `answer` on the dialog that next becomes modal, from the event loop.
void WhenModal(std::function<void(qapp::TgtDocumentDlg&)> answer);

// Types into an edit as the user does (every character through the edit's filter).
void Type(class QLineEdit* edit, const QString& text);
// Pastes text into an edit through the clipboard.
void Paste(class QLineEdit* edit, const QString& text);

} // namespace dlgtest
