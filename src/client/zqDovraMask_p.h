#pragma once

// Internal to the client core; not an interface. What the index mask's files share: the colour
// notation, date and number texts, the controls' tags and the small widgets of the mask.

#include "client/zqDovraHelper.h"

#include "text/zqTypes.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QWidget>

#include <functional>

namespace zq::dovra::detail {

// Every colour of the mask is written as RGB (0xRRGGBB, as "#RRGGBB" reads); this is its one way
// to the TColor (red in the low byte) that schemes and controls take.
constexpr TColor rgbColor(quint32 Rgb)
{
    return TColor(((Rgb & 0xFFu) << 16) | (Rgb & 0xFF00u) | ((Rgb >> 16) & 0xFFu));
}

// A date format in the system's letters ("dd.mm.yyyy", "m/d/yyyy") in Qt's ("dd.MM.yyyy").
QString qtDateFormat(const QString &Format);

// The field index a mask control carries.
inline constexpr const char *kFieldTagProperty = "zqFieldTag";
void setFieldTag(QObject *Control, qint32 FieldId);
[[nodiscard]] qint32 fieldTag(const QObject *Control);

// The frame behind a field: paints through the mask's handler.
class TzqMaskFrame : public QWidget
{
public:
    explicit TzqMaskFrame(QWidget *Parent) : QWidget(Parent) {}
    std::function<void(QPainter &Painter, const QRect &Area)> OnPaint;

protected:
    void paintEvent(QPaintEvent *Event) override;
};

// A selection box that reports its list dropping down.
class TzqMaskComboBox : public QComboBox
{
public:
    explicit TzqMaskComboBox(QWidget *Parent) : QComboBox(Parent) {}
    std::function<void()> OnDropDown;
    void showPopup() override
    {
        if (OnDropDown)
            OnDropDown();
        QComboBox::showPopup();
    }
};

// Hands focus and key events of a mask control to the mask's handlers; key handlers that take a
// key stop it.
class TzqMaskEventFilter : public QObject
{
public:
    TzqMaskEventFilter(QObject *Parent, TzqMaskEvents &Events, qint32 FieldId)
        : QObject(Parent), m_events(Events), m_fieldId(FieldId)
    {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    TzqMaskEvents &m_events;
    qint32 m_fieldId;
};

// Date boxes show nothing while their display format is a single blank.
inline const QString kBlankDateFormat = QStringLiteral(" ");

} // namespace zq::dovra::detail
