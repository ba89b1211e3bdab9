#pragma once
// Helpers of the editor tests: fixture paths, scratch files and the headless buffer's attributes
// as the reference the editor's highlighting must match.
#include "syntax/dcSyntax.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace qapp {
class TDCMemo;
}

namespace memotest {

QString SourcePath(const QString& relative);
// A fresh folder under the suite's scratch folder, removed with the object.
std::unique_ptr<QTemporaryDir> ScratchDir();
void WriteBytes(const QString& fileName, const QByteArray& bytes);
QByteArray ReadBytes(const QString& fileName);

// Every line's attribute string and end state as the headless text buffer computes them.
struct TReference {
  std::vector<std::string> attrs;
  std::vector<qb::TLineState> states;
};
TReference Reference(qb::TSyntaxParser& parser, const std::string& ansiText);
// The text repeated until it has at least `bytes` bytes.
std::string Repeated(const std::string& text, std::size_t bytes);
// The colours painted on the lines on screen are those of their attributes.
bool ScreenAgrees(qapp::TDCMemo& memo);
// Fails the running test at the first line whose attributes or state differ.
bool SameAsReference(qapp::TDCMemo& memo, qb::TSyntaxParser& parser);

} // namespace memotest
