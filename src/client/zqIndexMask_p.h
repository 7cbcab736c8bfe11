#pragma once

// Internal to the client core; not an interface. What the index mask's files share: the colour
// notation, date and number texts, the controls' tags and the small widgets of the mask.

#include "client/zqIndexMask.h"
#include "client/zqMaskHost.h"

#include "text/zqConversion.h"
#include "text/zqTypes.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <cmath>
#include <functional>
#include <memory>

namespace zq::dovra {

struct TzqIndexMask::Filling
{
    explicit Filling(TzqIndexMask &Mask) : mask(Mask) { ++mask.m_filling; }
    ~Filling() { --mask.m_filling; }
    Filling(const Filling &) = delete;
    Filling &operator=(const Filling &) = delete;
    TzqIndexMask &mask;
};

} // namespace zq::dovra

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

// The label that carries a separator's title on its group panel, and that label (null without one).
inline constexpr QLatin1StringView kSeparatorTitleName("Title");
[[nodiscard]] QLabel *separatorTitle(const QWidget *GroupPanel);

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
    // Alive: the core's life token; the controls may outlive the core that built them.
    TzqMaskEventFilter(QObject *Parent, TzqMaskEvents &Events, qint32 FieldId, std::weak_ptr<char> Alive)
        : QObject(Parent), m_events(Events), m_fieldId(FieldId), m_alive(std::move(Alive))
    {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    TzqMaskEvents &m_events;
    qint32 m_fieldId;
    std::weak_ptr<char> m_alive;
};

// A date that holds a day (its whole part is no 0).
inline bool wholeDay(double Date)
{
    return std::trunc(Date) != 0;
}

// Float and Currency fields show and read numbers.
constexpr bool isFloatType(TzqFieldDataType Type)
{
    return Type == zqFDT_Float || Type == zqFDT_Currency;
}

// A number as the mask reads it: the system's format or the alternative one; 0 when neither fits.
inline double readNumber(const QString &Text)
{
    return double(TzqConversion::LocaleStrToFloat(Text, false, 0, true));
}

// Whether a text reads as a number in the system's format or the alternative one.
[[nodiscard]] bool readsAsNumber(const QString &Text);

// The Value of a date box whose typed text is no date: below the date range, so that the check
// names the invalid date; the text itself is the compiled value.
constexpr double kWrongDate = -1;

// A stored value as a number: a text as the mask reads it, anything else as it converts.
inline double numberOf(const rtl::Variant &Value)
{
    return VarIsStr(Value) ? readNumber(Value.toString()) : Value.toDouble();
}

// A blank date box shows nothing and holds date 0. Qt refuses a display format without a date
// part, so a blank box shows a blank special text at its minimum date instead.
[[nodiscard]] bool isBlankDateBox(const QDateEdit *Box);

} // namespace zq::dovra::detail
