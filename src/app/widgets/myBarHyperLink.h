#pragma once
// A toolbar or menu item that shows its caption as a link and opens URL when clicked. Each toolbar
// or menu it is placed on gets its own TmyBarHyperLinkControl.
#include <QColor>
#include <QWidget>
#include <QWidgetAction>
#include <functional>
#include <string>

namespace qapp {

class TmyBarHyperLink;

class TmyBarHyperLinkControl : public QWidget {
  Q_OBJECT
public:
  TmyBarHyperLinkControl(TmyBarHyperLink* item, bool inMenu, QWidget* parent);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;

private:
  QFont CaptionFont() const;
  QString Caption() const;
  bool Vertical() const;

  TmyBarHyperLink* item_;
  bool inMenu_;
};

class TmyBarHyperLink : public QWidgetAction {
  Q_OBJECT
public:
  explicit TmyBarHyperLink(QObject* parent = nullptr);

  // Blue by default.
  QColor Color() const { return color_; }
  void SetColor(const QColor& color);
  bool Underline() const { return underline_; }
  void SetUnderline(bool underline);
  QString URL() const { return url_; }
  void SetURL(const QString& url) { url_ = url; }
  // Replaces opening URL when set.
  std::function<void()> OnClick;
  // How URL is opened (the desktop's program by default).
  std::function<bool(const std::string&)> Opener;

  // What a click does: OnClick when set, else opens URL when there is one.
  void Click();

protected:
  QWidget* createWidget(QWidget* parent) override;

private:
  void RepaintControls();
  QColor color_ = QColor(0, 0, 255);
  bool underline_ = true;
  QString url_;
};

} // namespace qapp
