#pragma once
// Highlighted input in the main window. With Options.ini "Highlight Input" on, the language
// selector of the Single File toolbar is shown and holds "Plain Text" and the bundled languages;
// opening a file picks its language (by file name, "#!" line or modeline), and choosing another one
// re-highlights the input. The conversions take the choice through Options(). With the key off the
// selector stays hidden and empty and the input keeps the empty scheme.
#include "convert/Converter.h"

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>

class QAction;
class QComboBox;

namespace qapp {

class TDCMemo;

class TInputLanguage : public QObject {
  Q_OBJECT
public:
  // selectorAction is the toolbar's action of the selector widget (shown or hidden with it).
  TInputLanguage(QComboBox& selector, QAction* selectorAction, TDCMemo& input, std::filesystem::path dataDir,
                 QObject* parent = nullptr);

  // Reads "Highlight Input" and sets the selector up; off, nothing else ever changes.
  void Setup();
  bool Enabled() const { return enabled_; }

  // The input editor now holds this file: its language is chosen and applied.
  void FileLoaded(const QString& file);
  // By name; empty (or an unknown name) is plain text.
  void Select(const QString& language);
  // The language in use; empty for plain text.
  QString Language() const;

  // What the conversions of the input add to their options: the language chosen (or "none"), for the
  // batch "auto" so each file takes its own; nothing when the key is off.
  qconv::TOptionValues Options(bool batch = false) const;

  // A scheme that does not load: the message names the file and the line.
  std::function<void(const QString&)> onError;

private:
  void Apply(int index);

  QComboBox& selector_;
  QAction* selectorAction_;
  TDCMemo& input_;
  std::filesystem::path dataDir_;
  bool enabled_ = false;
  bool applying_ = false;
};

} // namespace qapp
