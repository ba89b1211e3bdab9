#pragma once
// The setup dialog shown before a document: a page list on the left, the selected page with its
// heading on the right. TgtDocumentDlg holds the common pages (Preferences, Content, Background);
// each format's dialog derives from it, adds its pages and decides which common settings it loads
// and stores. OK checks every page first and stores only when all of them hold valid values, so
// a refused value leaves the engine as it was.
#include "app/dialogs/DlgControls.h"
#include "docengine/gtCstDocEng.h"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QVBoxLayout;

namespace qapp {

class TgtDocumentDlg : public QDialog, public qb::TgtBaseDlg {
  Q_OBJECT
public:
  explicit TgtDocumentDlg(QWidget* parent = nullptr);
  ~TgtDocumentDlg() override;

  // Loads the engine's settings into the controls, runs the dialog and answers mrOk or mrCancel.
  int ShowModal() override;
  // Loads the engine's settings into the controls (ShowModal does it first).
  void LoadFromEngine();

  // The page list: each entry names one page widget; entries are found by their page, never by
  // position, so a dialog may remove entries and the others still show their own page.
  void AddPage(const QString& caption, QWidget* page);
  void RemovePage(QWidget* page);
  void SelectPage(QWidget* page);
  QStringList PageCaptions() const;
  QWidget* CurrentPage() const;
  QString Heading() const;

  // Preferences page.
  QWidget* tsPreferences;
  QVBoxLayout* preferencesLayout; // format dialogs add their groups here
  QGroupBox* gbPageRange;
  QRadioButton* rbAllPages;
  QRadioButton* rbPages;
  QLineEdit* edPages;
  QLabel* lblPagesExample;
  QCheckBox* cbOpenAfterCreate;
  QCheckBox* cbProcessAfterEachPage;
  QCheckBox* cbActiveHyperLinks; // shown by the plain-sheet dialogs

  // Content page.
  QWidget* tsContent;
  QGroupBox* gbItemsToRender;
  QCheckBox* cbText;
  QCheckBox* cbShape;
  QCheckBox* cbImage;
  QGroupBox* gbImageSettings;
  QComboBox* cbOutputImageFormat;
  QLabel* lblJPEGQuality;
  QLineEdit* edJPEGQuality;
  QComboBox* cbPixelFormat;
  QLineEdit* edSourceDPI;
  QGroupBox* gbDocumentInformation;
  QLineEdit* edAuthor;
  QLineEdit* edCreator;
  QLineEdit* edKeywords;
  QLineEdit* edSubject;
  QLineEdit* edTitle;

  // Background page.
  QWidget* tsBackground;
  QLabel* lblBackgroundImage;
  QLabel* imgBackground;
  QPushButton* btnSelectImage;
  QPushButton* btnPreview;
  QPushButton* btnClear;
  QLabel* lblDisplayType;
  QComboBox* cbDisplayType;
  QLabel* lblBackgroundColor;
  TColorSwatch* shpBackgroundColor;

  QPushButton* btnOK;
  QPushButton* btnCancel;

  // The background picture on the page (null when cleared).
  const std::shared_ptr<qb::TgtGraphic>& BackgroundPicture() const { return picture_; }
  void SetBackgroundPicture(std::shared_ptr<qb::TgtGraphic> g);

  // The JPEG rule: quality enabled only while "Image" is checked and "JPEG" selected.
  void ApplyJpegRule();

public slots:
  void accept() override;

protected:
  // Showing: the controls take the engine's settings (the base: preferences and page range).
  virtual void LoadSettings();
  // OK, first step: every control holding a number is read; the first one that does not hold a
  // valid value is reported and keeps the dialog open (false).
  virtual bool CheckSettings();
  // OK, second step, only after every check passed: the values go into the engine.
  virtual void StoreSettings();

  // Common pages for the format dialogs that use them.
  void LoadContent(bool docInfo);
  bool CheckContent();
  void StoreContent(bool docInfo);
  void LoadBackground();
  void StoreBackground(bool picture, bool displayType);
  void StoreItemsToRender();
  void StoreImageFormats();

  // Every page gets the room of the largest, so the dialog keeps its size from page to page.
  void showEvent(QShowEvent* e) override;

  // Reports a value the control refuses: selects its page, shows the message, focuses it.
  bool Refuse(QWidget* control, const QString& message);
  bool Check(QLineEdit* edit, const TParsed& parsed);

  QGroupBox* AddGroup(QVBoxLayout* page, const char* caption);
  static QWidget* NewPage(QVBoxLayout*& layout);

private:
  void BuildPreferences();
  void BuildContent();
  void BuildBackground();
  void ShowListEntry(int row);
  void PageTextEdited(const QString& text);
  void SelectBackgroundImage();
  void PreviewBackground();
  void ClearBackground();
  void EnablePictureControls();

  QListWidget* lbPages_;
  QLabel* lblHeading_;
  QStackedWidget* pages_;
  std::shared_ptr<qb::TgtGraphic> picture_;
  int sourceDpi_ = 0;
};

// The dialog of the page-oriented writers (PDF, SVG): it also loads and stores "Active
// HyperLinks", the Content page and the document information.
class TgtPlainSheetDlg : public TgtDocumentDlg {
  Q_OBJECT
public:
  explicit TgtPlainSheetDlg(QWidget* parent = nullptr);

protected:
  void LoadSettings() override;
  bool CheckSettings() override;
  void StoreSettings() override;
};

// "SVG Setup": the plain-sheet dialog without its Background page.
class TgtSVGEngineDlg : public TgtPlainSheetDlg {
  Q_OBJECT
public:
  explicit TgtSVGEngineDlg(QWidget* parent = nullptr);
};

} // namespace qapp
