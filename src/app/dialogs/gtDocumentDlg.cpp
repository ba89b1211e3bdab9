/*
 * Builds and runs the document setup dialog: a list of pages beside a stack of page widgets,
 * filled from the engine before it runs and written back after OK. Each list entry carries a
 * pointer to its page, and showing, selecting and removing pages go through it. LoadSettings,
 * CheckSettings and StoreSettings are virtual; the overrides do their own part and then call the
 * base. The check has to run before the store, because the number it parses waits in sourceDpi_
 * until it is written out.
 */
#include "app/dialogs/gtDocumentDlg.h"

#include "app/dialogs/gtDlgStrings.h"
#include "app/dialogs/gtImgPrvwDlg.h"
#include "docengine/gtCstPlnEng.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qapp {

// The page has no parent until AddPage puts it into the stack, which then owns it.
QWidget* TgtDocumentDlg::NewPage(QVBoxLayout*& layout) {
  auto* page = new QWidget;
  layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  return page;
}

QGroupBox* TgtDocumentDlg::AddGroup(QVBoxLayout* page, const char* caption) {
  auto* g = new QGroupBox(Caption(caption));
  page->addWidget(g);
  return g;
}

TgtDocumentDlg::TgtDocumentDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("TgtDocumentDlg");
  lbPages_ = new QListWidget(this);
  lbPages_->setObjectName("lbPages");
  lbPages_->setFrameShape(QFrame::NoFrame);
  lbPages_->setFixedWidth(150);
  lblHeading_ = new QLabel(this);
  lblHeading_->setObjectName("lblHeading");
  QFont bold = lblHeading_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  lblHeading_->setFont(bold);
  pages_ = new QStackedWidget(this);
  pages_->setMinimumWidth(440);

  BuildPreferences();
  BuildContent();
  BuildBackground();

  btnOK = new QPushButton(Caption(dlgstr::OK), this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton(Caption(dlgstr::Cancel), this);
  btnCancel->setObjectName("btnCancel");
  // accept is overridden here, so a click on OK runs the checks first and may leave the dialog
  // open.
  connect(btnOK, &QPushButton::clicked, this, &TgtDocumentDlg::accept);
  connect(btnCancel, &QPushButton::clicked, this, &TgtDocumentDlg::reject);

  auto* right = new QVBoxLayout;
  right->addWidget(lblHeading_);
  right->addWidget(pages_, 1);
  auto* body = new QHBoxLayout;
  body->addWidget(lbPages_);
  body->addLayout(right, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* all = new QVBoxLayout(this);
  all->addLayout(body, 1);
  all->addLayout(buttons);
  all->setSizeConstraint(QLayout::SetFixedSize);

  connect(lbPages_, &QListWidget::currentRowChanged, this, &TgtDocumentDlg::ShowListEntry);
  AddPage(Caption(dlgstr::Preferences), tsPreferences);
  AddPage(Caption(dlgstr::Content), tsContent);
  AddPage(Caption(dlgstr::Background), tsBackground);
  SelectPage(tsPreferences);
  // FillCombo ran before the combo's signal was connected, so the first enabled state of the
  // quality field is set by hand.
  ApplyJpegRule();
}

TgtDocumentDlg::~TgtDocumentDlg() = default;

void TgtDocumentDlg::BuildPreferences() {
  tsPreferences = NewPage(preferencesLayout);
  tsPreferences->setObjectName("tsPreferences");
  gbPageRange = AddGroup(preferencesLayout, dlgstr::PageRange);
  rbAllPages = new QRadioButton(Caption(dlgstr::AllPages), gbPageRange);
  rbAllPages->setObjectName("rbAllPages");
  rbAllPages->setChecked(true);
  rbPages = new QRadioButton(Caption(dlgstr::Pages), gbPageRange);
  rbPages->setObjectName("rbPages");
  edPages = NewEdit(gbPageRange, "edPages");
  FilterPageRange(edPages);
  lblPagesExample = new QLabel(Caption(dlgstr::PagesExample), gbPageRange);
  lblPagesExample->setWordWrap(true);
  auto* range = new QGridLayout(gbPageRange);
  range->addWidget(rbAllPages, 0, 0, 1, 2);
  range->addWidget(rbPages, 1, 0);
  range->addWidget(edPages, 1, 1);
  range->addWidget(lblPagesExample, 2, 0, 1, 2);
  // clicked fires for the user's clicks but not for setChecked, so the field and the buttons can
  // drive each other without a loop. Clicking rbAllPages clears the text, and PageTextEdited then
  // checks rbAllPages without another click signal. Typing 3 into the empty field moves the choice
  // to rbPages by the same route.
  connect(rbAllPages, &QRadioButton::clicked, edPages, &QLineEdit::clear);
  connect(rbPages, &QRadioButton::clicked, edPages, [this] { edPages->setFocus(); });
  connect(edPages, &QLineEdit::textChanged, this, &TgtDocumentDlg::PageTextEdited);

  cbOpenAfterCreate = NewCheck(tsPreferences, dlgstr::OpenAfterCreate, "cbOpenAfterCreate");
  cbProcessAfterEachPage = NewCheck(tsPreferences, dlgstr::ProcessAfterEachPage, "cbProcessAfterEachPage");
  cbActiveHyperLinks = NewCheck(tsPreferences, dlgstr::ActiveHyperLinks, "cbActiveHyperLinks");
  cbActiveHyperLinks->hide();
  preferencesLayout->addWidget(cbOpenAfterCreate);
  preferencesLayout->addWidget(cbProcessAfterEachPage);
  preferencesLayout->addWidget(cbActiveHyperLinks);
  preferencesLayout->addStretch(1);
}

void TgtDocumentDlg::BuildContent() {
  QVBoxLayout* layout;
  tsContent = NewPage(layout);
  tsContent->setObjectName("tsContent");
  auto* top = new QHBoxLayout;
  layout->addLayout(top);

  gbItemsToRender = new QGroupBox(Caption(dlgstr::ItemsToRender));
  cbText = NewCheck(gbItemsToRender, dlgstr::Text, "cbText");
  cbShape = NewCheck(gbItemsToRender, dlgstr::Shape, "cbShape");
  cbImage = NewCheck(gbItemsToRender, dlgstr::Image, "cbImage");
  auto* items = new QVBoxLayout(gbItemsToRender);
  items->addWidget(cbText);
  items->addWidget(cbShape);
  items->addWidget(cbImage);
  items->addStretch(1);
  top->addWidget(gbItemsToRender);

  gbImageSettings = new QGroupBox;
  gbImageSettings->setObjectName("gbImageSettings");
  cbOutputImageFormat = NewList(gbImageSettings, "cbOutputImageFormat");
  FillCombo(cbOutputImageFormat, dlgstr::OutputImageFormats);
  edJPEGQuality = NewEdit(gbImageSettings, "edJPEGQuality");
  edJPEGQuality->setMaxLength(3);
  cbPixelFormat = NewList(gbImageSettings, "cbPixelFormat");
  FillCombo(cbPixelFormat, dlgstr::PixelFormats);
  RemoveValue(cbPixelFormat, qb::pfCustom);
  edSourceDPI = NewEdit(gbImageSettings, "edSourceDPI");
  auto* image = new QFormLayout(gbImageSettings);
  image->addRow(Caption(dlgstr::OutputImageFormat), cbOutputImageFormat);
  image->addRow(Caption(dlgstr::JPEGQuality), edJPEGQuality);
  // addRow creates this label from the caption, so it can be looked up only once the row exists.
  lblJPEGQuality = qobject_cast<QLabel*>(image->labelForField(edJPEGQuality));
  image->addRow(Caption(dlgstr::ImagePixelFormat), cbPixelFormat);
  image->addRow(Caption(dlgstr::SourceDPI), edSourceDPI);
  top->addWidget(gbImageSettings, 1);
  connect(cbOutputImageFormat, &QComboBox::currentIndexChanged, this, &TgtDocumentDlg::ApplyJpegRule);
  // Enabling the group wakes only the children that were not disabled on their own, so
  // ApplyJpegRule has to follow and bring the quality field in line with the new state of cbImage.
  connect(cbImage, &QCheckBox::toggled, this, [this](bool on) {
    gbImageSettings->setEnabled(on);
    ApplyJpegRule();
  });

  gbDocumentInformation = AddGroup(layout, dlgstr::DocumentInformation);
  edAuthor = NewEdit(gbDocumentInformation, "edAuthor");
  edCreator = NewEdit(gbDocumentInformation, "edCreator");
  edKeywords = NewEdit(gbDocumentInformation, "edKeywords");
  edSubject = NewEdit(gbDocumentInformation, "edSubject");
  edTitle = NewEdit(gbDocumentInformation, "edTitle");
  auto* info = new QFormLayout(gbDocumentInformation);
  info->addRow(Caption(dlgstr::Author), edAuthor);
  info->addRow(Caption(dlgstr::Creator), edCreator);
  info->addRow(Caption(dlgstr::Keywords), edKeywords);
  info->addRow(Caption(dlgstr::Subject), edSubject);
  info->addRow(Caption(dlgstr::Title), edTitle);
  layout->addStretch(1);
}

void TgtDocumentDlg::BuildBackground() {
  QVBoxLayout* layout;
  tsBackground = NewPage(layout);
  tsBackground->setObjectName("tsBackground");
  lblBackgroundImage = new QLabel(Caption(dlgstr::BackgroundImage));
  imgBackground = new QLabel;
  imgBackground->setObjectName("imgBackground");
  imgBackground->setFrameShape(QFrame::Box);
  imgBackground->setFixedSize(200, 150);
  imgBackground->setAlignment(Qt::AlignCenter);
  btnSelectImage = new QPushButton(Caption(dlgstr::SelectImage));
  btnSelectImage->setObjectName("btnSelectImage");
  btnPreview = new QPushButton(Caption(dlgstr::Preview));
  btnPreview->setObjectName("btnPreview");
  btnClear = new QPushButton(Caption(dlgstr::Clear));
  btnClear->setObjectName("btnClear");
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(btnSelectImage);
  buttons->addWidget(btnPreview);
  buttons->addWidget(btnClear);
  buttons->addStretch(1);
  auto* picture = new QHBoxLayout;
  picture->addWidget(imgBackground);
  picture->addLayout(buttons);
  picture->addStretch(1);
  layout->addWidget(lblBackgroundImage);
  layout->addLayout(picture);

  lblDisplayType = new QLabel(Caption(dlgstr::BackgroundDisplayType));
  cbDisplayType = NewList(nullptr, "cbDisplayType");
  FillCombo(cbDisplayType, dlgstr::DisplayTypes);
  lblBackgroundColor = new QLabel(Caption(dlgstr::BackgroundColor));
  shpBackgroundColor = new TColorSwatch;
  shpBackgroundColor->setObjectName("shpBackgroundColor");
  auto* form = new QFormLayout;
  form->addRow(lblDisplayType, cbDisplayType);
  form->addRow(lblBackgroundColor, shpBackgroundColor);
  layout->addLayout(form);
  layout->addStretch(1);

  connect(btnSelectImage, &QPushButton::clicked, this, &TgtDocumentDlg::SelectBackgroundImage);
  connect(btnPreview, &QPushButton::clicked, this, &TgtDocumentDlg::PreviewBackground);
  connect(btnClear, &QPushButton::clicked, this, &TgtDocumentDlg::ClearBackground);
  EnablePictureControls();
}

// --- page list --------------------------------------------------------------------------------

void TgtDocumentDlg::AddPage(const QString& caption, QWidget* page) {
  pages_->addWidget(page);
  auto* item = new QListWidgetItem(caption, lbPages_);
  // Stored as a QObject*, the type that the lookups by page read back.
  item->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(page)));
}

// The page widget is not deleted: removeWidget leaves it as a hidden child of the stack, so the
// member pointers to its controls stay valid. A page that is not in the list is ignored.
void TgtDocumentDlg::RemovePage(QWidget* page) {
  for (int i = 0; i < lbPages_->count(); ++i)
    if (lbPages_->item(i)->data(Qt::UserRole).value<QObject*>() == page) {
      // Asked before takeItem, since removing the current row can already make ShowListEntry
      // switch to another page.
      const bool wasCurrent = pages_->currentWidget() == page;
      delete lbPages_->takeItem(i);
      pages_->removeWidget(page);
      if (wasCurrent && lbPages_->count() > 0)
        lbPages_->setCurrentRow(0);
      return;
    }
}

void TgtDocumentDlg::SelectPage(QWidget* page) {
  for (int i = 0; i < lbPages_->count(); ++i)
    if (lbPages_->item(i)->data(Qt::UserRole).value<QObject*>() == page) {
      lbPages_->setCurrentRow(i);
      // setCurrentRow emits currentRowChanged only when the row changes, so this direct call sets
      // the page and heading even if the row was already current.
      ShowListEntry(i);
      return;
    }
}

QStringList TgtDocumentDlg::PageCaptions() const {
  QStringList names;
  for (int i = 0; i < lbPages_->count(); ++i)
    names << lbPages_->item(i)->text();
  return names;
}

QWidget* TgtDocumentDlg::CurrentPage() const {
  return pages_->currentWidget();
}
QString TgtDocumentDlg::Heading() const {
  return lblHeading_->text();
}

void TgtDocumentDlg::ShowListEntry(int row) {
  // The signal reports -1 when no row is current, as after the last entry is removed; page and
  // heading then stay as they are.
  QListWidgetItem* item = row < 0 ? nullptr : lbPages_->item(row);
  if (!item)
    return;
  if (auto* page = qobject_cast<QWidget*>(item->data(Qt::UserRole).value<QObject*>()))
    pages_->setCurrentWidget(page);
  lblHeading_->setText(item->text());
}

// --- rules ------------------------------------------------------------------------------------

void TgtDocumentDlg::PageTextEdited(const QString& text) {
  (text.isEmpty() ? rbAllPages : rbPages)->setChecked(true);
}

// Works the state out from both controls each time, so callers need pass nothing: JPEG selected
// with the image box unticked gives off, and with it ticked gives on.
void TgtDocumentDlg::ApplyJpegRule() {
  const bool on = cbImage->isChecked() && ComboValue(cbOutputImageFormat) == qb::ifJPEG;
  lblJPEGQuality->setEnabled(on);
  edJPEGQuality->setEnabled(on);
}

// Select, Clear and LoadBackground all change the picture through here, so the thumbnail and the
// enabled controls follow it. A picture that converts to a null image clears the thumbnail but
// still counts as set.
void TgtDocumentDlg::SetBackgroundPicture(std::shared_ptr<qb::TgtGraphic> g) {
  picture_ = std::move(g);
  const QImage img = picture_ ? ToQImage(*picture_) : QImage();
  // The 200 by 150 label less 4 pixels each way leaves a box of 196 by 146 inside the frame. An
  // 800 by 400 image is limited by its width and becomes 196 by 98.
  if (img.isNull())
    imgBackground->clear();
  else
    imgBackground->setPixmap(QPixmap::fromImage(
        img.scaled(imgBackground->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  EnablePictureControls();
}

void TgtDocumentDlg::EnablePictureControls() {
  const bool has = picture_ != nullptr;
  btnPreview->setEnabled(has);
  btnClear->setEnabled(has);
  lblDisplayType->setEnabled(has);
  cbDisplayType->setEnabled(has);
}

// The picture changes only after the file has been loaded and converted; if either step throws,
// the message is shown and the previous picture stays.
void TgtDocumentDlg::SelectBackgroundImage() {
  const QString path = DialogHooks().openPicture(this);
  if (path.isEmpty())
    return;
  try {
    SetBackgroundPicture(
        std::make_shared<qb::TgtGraphic>(qb::TgtGraphic::FromBitmap(qb::LoadPicture(path.toStdString()))));
  } catch (const std::exception& e) {
    ShowDialogError(this, QString::fromStdString(e.what()));
  }
}

void TgtDocumentDlg::PreviewBackground() {
  if (!picture_)
    return;
  TgtImgPrvwDlg preview(this);
  preview.SetPicture(ToQImage(*picture_));
  preview.exec();
}

void TgtDocumentDlg::ClearBackground() {
  SetBackgroundPicture(nullptr);
}

// Measures the pages just before showing, when the derived constructors have added or removed
// theirs. A wrapped label makes a page's height depend on its width, so the width is settled
// first: height hints of 300 and 340, with one page needing 360 at that width, give 360.
void TgtDocumentDlg::showEvent(QShowEvent* e) {
  const int width = std::max(pages_->minimumWidth(), pages_->sizeHint().width());
  int height = 0;
  for (int i = 0; i < pages_->count(); ++i) {
    QWidget* page = pages_->widget(i);
    height = std::max(height, page->sizeHint().height());
    if (page->hasHeightForWidth())
      height = std::max(height, page->heightForWidth(width));
  }
  pages_->setMinimumSize(width, height);
  QDialog::showEvent(e);
}

// --- showing and OK ---------------------------------------------------------------------------

int TgtDocumentDlg::ShowModal() {
  LoadFromEngine();
  return exec() == QDialog::Accepted ? qb::mrOk : qb::mrCancel;
}

void TgtDocumentDlg::LoadFromEngine() {
  // The LoadSettings overrides use Engine without testing it, so a null one has to be stopped
  // here.
  if (!Engine)
    return;
  LoadSettings();
  if (lbPages_->count() > 0) {
    lbPages_->setCurrentRow(0);
    ShowListEntry(0);
  }
  ApplyJpegRule();
}

void TgtDocumentDlg::accept() {
  // With no engine there is nothing to check or store, and the overrides would dereference null,
  // so OK just closes the dialog.
  if (!Engine) {
    QDialog::accept();
    return;
  }
  if (!CheckSettings())
    return;
  StoreSettings();
  // Comes last because it ends exec() with Accepted, which ShowModal turns into mrOk; by then the
  // engine holds the new values.
  QDialog::accept();
}

void TgtDocumentDlg::LoadSettings() {
  qb::TgtPreferences& p = Engine->Preferences();
  cbOpenAfterCreate->setChecked(p.OpenAfterCreate());
  cbProcessAfterEachPage->setChecked(p.ProcessAfterEachPage());
  const std::string& pages = Engine->PagesToRender();
  // Both branches set the button by hand, because textChanged fires only when the text really
  // changes. If rbPages was clicked and nothing typed, clear() on the empty field emits no signal,
  // and only setChecked brings the choice back to rbAllPages.
  if (pages.empty()) {
    edPages->clear();
    rbAllPages->setChecked(true);
  } else {
    edPages->setText(QString::fromStdString(pages));
    rbPages->setChecked(true);
  }
}

bool TgtDocumentDlg::CheckSettings() {
  return true;
}

void TgtDocumentDlg::StoreSettings() {
  qb::TgtPreferences& p = Engine->Preferences();
  p.SetOpenAfterCreate(cbOpenAfterCreate->isChecked());
  p.SetProcessAfterEachPage(cbProcessAfterEachPage->isChecked());
  // An empty string stands for all pages, and LoadSettings reads it back that way; rbPages with an
  // empty field stores the same.
  Engine->SetPagesToRender(rbAllPages->isChecked() ? std::string() : edPages->text().toStdString());
}

// isAncestorOf finds the page for a control at any depth, including pages added by derived
// dialogs. The page is selected before the message appears so that the user can see the field in
// question. The result is false in every case, so a check can return it directly.
bool TgtDocumentDlg::Refuse(QWidget* control, const QString& message) {
  for (int i = 0; i < lbPages_->count(); ++i) {
    auto* page = qobject_cast<QWidget*>(lbPages_->item(i)->data(Qt::UserRole).value<QObject*>());
    if (page && page->isAncestorOf(control)) {
      SelectPage(page);
      break;
    }
  }
  ShowDialogError(this, message);
  control->setFocus();
  if (auto* edit = qobject_cast<QLineEdit*>(control))
    edit->selectAll();
  return false;
}

bool TgtDocumentDlg::Check(QLineEdit* edit, const TParsed& parsed) {
  return parsed.ok() || Refuse(edit, parsed.error);
}

// --- common pages for the format dialogs ------------------------------------------------------

void TgtDocumentDlg::LoadContent(bool docInfo) {
  const qb::TgtItemsToRender items = Engine->ItemsToRender();
  cbText->setChecked(items & qb::irText);
  cbShape->setChecked(items & qb::irShape);
  cbImage->setChecked(items & qb::irImage);
  // toggled fires only on a change, so if the box was already unticked and the engine has no
  // irImage, the handler would not run; the group is therefore set here as well.
  gbImageSettings->setEnabled(cbImage->isChecked());
  const qb::TgtImageSettings& is = Engine->ImageSettings();
  SelectValue(cbOutputImageFormat, is.OutputImageFormat());
  edJPEGQuality->setText(IntText(is.JPEGQuality));
  SelectValue(cbPixelFormat, is.ImagePixelFormat);
  edSourceDPI->setText(IntText(is.SourceDPI));
  // StoreContent must get the same flag: storing fields that were not loaded would overwrite the
  // engine's document information with whatever they hold.
  if (docInfo) {
    qb::TgtDocInfo& d = Engine->DocInfo();
    edAuthor->setText(QString::fromStdWString(d.Author()));
    edCreator->setText(QString::fromStdWString(d.Creator()));
    edKeywords->setText(QString::fromStdWString(d.Keywords()));
    edSubject->setText(QString::fromStdWString(d.Subject()));
    edTitle->setText(QString::fromStdWString(d.Title()));
  }
  ApplyJpegRule();
}

// Keeps the parsed DPI for StoreImageFormats. The member is set even when the value is refused,
// but the engine does not see it, since a false result ends accept before the store step. The JPEG
// quality is not tested here, because StoreImageFormats does that itself.
bool TgtDocumentDlg::CheckContent() {
  const TParsed dpi = ReadInteger(edSourceDPI, 1, 100000);
  sourceDpi_ = int(dpi.value);
  return Check(edSourceDPI, dpi);
}

void TgtDocumentDlg::StoreItemsToRender() {
  // Only the irAll bits are rebuilt from the check boxes; any others pass through unchanged. With
  // text and image ticked, the result is those others plus irText and irImage.
  qb::TgtItemsToRender items = Engine->ItemsToRender() & ~qb::irAll;
  if (cbText->isChecked())
    items |= qb::irText;
  if (cbShape->isChecked())
    items |= qb::irShape;
  if (cbImage->isChecked())
    items |= qb::irImage;
  Engine->SetItemsToRender(items);
}

void TgtDocumentDlg::StoreImageFormats() {
  qb::TgtImageSettings& is = Engine->ImageSettings();
  const auto format = static_cast<qb::TgtOutputImageFormat>(ComboValue(cbOutputImageFormat));
  std::string refusal;
  // An unchanged format skips CanUseImageFormat, so keeping the current choice is not refused. A
  // refusal concerns the format alone: the settings below are still stored and OK still closes the
  // dialog.
  if (format == is.OutputImageFormat() || Engine->CanUseImageFormat(format, refusal))
    is.SetOutputImageFormat(format);
  else
    ShowDialogError(this, QString::fromStdString(refusal)); // the previous format stays
  // An empty or unreadable quality keeps the previous one.
  if (const auto q = ParseInt(edJPEGQuality->text()); q && *q >= 0 && *q <= 100)
    is.JPEGQuality = *q;
  is.ImagePixelFormat = static_cast<qb::TgtPixelFormat>(ComboValue(cbPixelFormat));
  // Relies on CheckContent having run; until then the member is 0.
  is.SourceDPI = sourceDpi_;
}

void TgtDocumentDlg::StoreContent(bool docInfo) {
  StoreItemsToRender();
  StoreImageFormats();
  if (docInfo) {
    qb::TgtDocInfo& d = Engine->DocInfo();
    d.SetAuthor(edAuthor->text().toStdWString());
    d.SetCreator(edCreator->text().toStdWString());
    d.SetKeywords(edKeywords->text().toStdWString());
    d.SetSubject(edSubject->text().toStdWString());
    d.SetTitle(edTitle->text().toStdWString());
  }
}

void TgtDocumentDlg::LoadBackground() {
  shpBackgroundColor->SetColor(Engine->BackgroundColor());
  SetBackgroundPicture(Engine->BackgroundImage());
  SelectValue(cbDisplayType, Engine->BackgroundDisplayType());
}

// The colour is stored in every case, while the flags let a format leave out the rest. After
// Clear, picture_ is null, and that null is what the engine gets.
void TgtDocumentDlg::StoreBackground(bool picture, bool displayType) {
  Engine->SetBackgroundColor(shpBackgroundColor->Color());
  if (picture)
    Engine->SetBackgroundImage(picture_);
  if (displayType)
    Engine->SetBackgroundDisplayType(static_cast<qb::TgtBackgroundDisplayType>(ComboValue(cbDisplayType)));
}

// --- plain-sheet dialog -----------------------------------------------------------------------

TgtPlainSheetDlg::TgtPlainSheetDlg(QWidget* parent) : TgtDocumentDlg(parent) {
  cbActiveHyperLinks->show();
}

namespace {
// Gives null when the preferences are of another type; the callers then leave the check box or the
// setting untouched.
qb::TgtPlainSheetPreferences* PlainSheetPreferences(qb::TgtCustomDocumentEngine& e) {
  return dynamic_cast<qb::TgtPlainSheetPreferences*>(&e.Preferences());
}
} // namespace

void TgtPlainSheetDlg::LoadSettings() {
  if (auto* p = PlainSheetPreferences(*Engine))
    cbActiveHyperLinks->setChecked(p->ActiveHyperLinks());
  LoadContent(true);
  TgtDocumentDlg::LoadSettings();
}

bool TgtPlainSheetDlg::CheckSettings() {
  // The && stops at the first refusal, so the user gets one message at a time.
  return CheckContent() && TgtDocumentDlg::CheckSettings();
}

void TgtPlainSheetDlg::StoreSettings() {
  if (auto* p = PlainSheetPreferences(*Engine))
    p->SetActiveHyperLinks(cbActiveHyperLinks->isChecked());
  StoreContent(true);
  TgtDocumentDlg::StoreSettings();
}

TgtSVGEngineDlg::TgtSVGEngineDlg(QWidget* parent) : TgtPlainSheetDlg(parent) {
  setObjectName("TgtSVGEngineDlg");
  setWindowTitle(Caption(dlgstr::SVGSetup));
  // The base constructor has already built and listed this page, so it is taken out again. The
  // plain-sheet load, check and store steps do not use its controls.
  RemovePage(tsBackground);
}

} // namespace qapp
