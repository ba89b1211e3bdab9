#pragma once
// The open and save dialogs every file command uses, behind one interface: the window uses
// TQtFileDialogs, tests TRecordingFileDialogs, which records each dialog and answers as told.
// Filters come in the form "description|pattern|description|pattern" the commands quote.
#include <QString>
#include <QStringList>

#include <deque>
#include <string_view>
#include <vector>

class QWidget;

namespace qapp {

class TFileDialogs {
public:
  virtual ~TFileDialogs() = default;
  // Existing files only. With `multiple` every chosen name, one per line; "" when cancelled.
  // An empty filter is the text files filter.
  virtual QString Open(QWidget* parent, const QString& folder, std::string_view filter, bool multiple) = 0;
  // The name as typed, no extension added; "" when cancelled. The caller asks before replacing a
  // file, for the names it will really write.
  virtual QString Save(QWidget* parent, const QString& folder, std::string_view filter) = 0;
};

// Qt's name filters for a filter: each description kept as it reads, its patterns separated the
// way Qt takes them ("*.*" is every file).
QStringList QtNameFilters(std::string_view filter);

class TQtFileDialogs : public TFileDialogs {
public:
  QString Open(QWidget* parent, const QString& folder, std::string_view filter, bool multiple) override;
  QString Save(QWidget* parent, const QString& folder, std::string_view filter) override;
};

class TRecordingFileDialogs : public TFileDialogs {
public:
  struct TShown {
    bool save = false;
    QString filter; // as the command gave it (empty: the default)
    bool multiple = false;
  };
  // The names to give, in order; with none left a dialog is cancelled.
  void Answer(const QString& name) { answers_.push_back(name); }
  const std::vector<TShown>& Shown() const { return shown_; }
  std::size_t AnswersLeft() const { return answers_.size(); }

  QString Open(QWidget* parent, const QString& folder, std::string_view filter, bool multiple) override;
  QString Save(QWidget* parent, const QString& folder, std::string_view filter) override;

private:
  QString Next();
  std::deque<QString> answers_;
  std::vector<TShown> shown_;
};

} // namespace qapp
