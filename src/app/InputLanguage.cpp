/*
 * Keeps the input editor's highlighting and the language option of conversions in step with one
 * selector. A loaded file has its language guessed from its name and a few of its lines, which
 * sets the selector; a choice by the user arrives through the selector's signal. Both ways end in
 * Apply, which gives the editor its scheme. Setup comes first, as it reads whether highlighting is
 * on; when it is off, the other public methods do nothing or return empty values.
 */
#include "app/InputLanguage.h"

#include "app/widgets/DCMemo.h"
#include "convert/Languages.h"
#include "convert/Settings.h"

#include <QAction>
#include <QComboBox>
#include <QFile>

namespace qapp {

namespace {

const QString kPlainText = QStringLiteral("Plain Text");

} // namespace

TInputLanguage::TInputLanguage(QComboBox& selector, QAction* selectorAction, TDCMemo& input,
                               std::filesystem::path dataDir, QObject* parent)
    : QObject(parent), selector_(selector), selectorAction_(selectorAction), input_(input),
      dataDir_(std::move(dataDir)) {}

void TInputLanguage::Setup() {
  enabled_ = qconv::LoadOptions(dataDir_).HighlightInput;
  selector_.clear();
  if (selectorAction_)
    selectorAction_->setVisible(enabled_);
  if (!enabled_)
    return;
  // Index 0 must be plain text: Select, Language and Apply all take it to mean no language.
  selector_.addItem(kPlainText);
  for (const qconv::TLanguage& l : qconv::LanguagesFor(dataDir_).Languages())
    selector_.addItem(QString::fromStdString(l.name));
  selector_.setToolTip(QStringLiteral("Language of the input: its highlighting in the editor and in every "
                                      "conversion"));
  selector_.setSizeAdjustPolicy(QComboBox::AdjustToContents);
  selector_.setCurrentIndex(0);
  // Connected after the list is filled, since adding items moves the current index and would call
  // Apply.
  connect(&selector_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!applying_)
      Apply(index);
  });
}

void TInputLanguage::FileLoaded(const QString& file) {
  if (!enabled_)
    return;
  qconv::TConversionContext ctx;
  ctx.dataDir = dataDir_;
  ctx.options["language"] = std::string(qconv::kLanguageAuto);
  std::vector<std::string> lines;
  constexpr int kModelineLines = 5;
  const int n = input_.document()->blockCount();
  for (int i = 0; i < n && i < kModelineLines; ++i)
    lines.push_back(input_.AnsiLine(i));
  // Takes the last five lines without repeating any of the first five: 12 lines give 0-4 and 7-11,
  // 7 lines give 0-4 and 5-6, and 3 lines give 0-2 with nothing here.
  for (int i = std::max(kModelineLines, n - kModelineLines); i < n; ++i)
    lines.push_back(input_.AnsiLine(i));
  // The views point into the strings of `lines`, which must stay unchanged until the choice is
  // made.
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  const qconv::THighlightChoice choice =
      qconv::ChooseHighlight(QFile::encodeName(file).toStdString(), views, ctx);
  Select(choice.language ? QString::fromStdString(choice.language->name) : QString());
}

void TInputLanguage::Select(const QString& language) {
  if (!enabled_)
    return;
  // A name missing from the list gives -1 from findText and so falls back to plain text.
  const int index = language.isEmpty() ? 0 : std::max(0, selector_.findText(language));
  // The selector signals only a real change of index, so Apply is called directly and the signal
  // is muted: it runs exactly once, even when the language stays the same.
  applying_ = true;
  selector_.setCurrentIndex(index);
  applying_ = false;
  Apply(index);
}

QString TInputLanguage::Language() const {
  return enabled_ && selector_.currentIndex() > 0 ? selector_.currentText() : QString();
}

qconv::TOptionValues TInputLanguage::Options(bool batch) const {
  if (!enabled_)
    return {};
  // A batch leaves the language to be chosen automatically, whatever the selector shows. A single
  // conversion follows the selector, and plain text is passed as an explicit "none" value.
  if (batch)
    return {{"language", std::string(qconv::kLanguageAuto)}};
  const QString l = Language();
  return {{"language", l.isEmpty() ? std::string(qconv::kLanguageNone) : l.toStdString()}};
}

void TInputLanguage::Apply(int index) {
  const qconv::TLanguage* language =
      index > 0 ? qconv::LanguagesFor(dataDir_).ByName(selector_.itemText(index).toStdString()) : nullptr;
  if (!language) {
    input_.SyntaxParser().SetUseGlobalOptions(false);
    input_.SetEmptyScheme();
    return;
  }
  // A scheme that fails to load leaves the editor without highlighting, while the selector, and so
  // Language, keeps the name chosen. The scheme error is caught apart so that its cause can be
  // added to the message.
  try {
    const auto scheme = qconv::CachedScheme(language->scheme);
    input_.SyntaxParser().SetUseGlobalOptions(true);
    input_.SetScheme(*scheme);
  } catch (const qb::ESchemeError& e) {
    input_.SetEmptyScheme();
    if (onError)
      onError(QString::fromStdString(std::string(e.what()) + "\r\n\r\n" + e.cause()));
  } catch (const std::exception& e) {
    input_.SetEmptyScheme();
    if (onError)
      onError(QString::fromStdString(e.what()));
  }
}

} // namespace qapp
