/*
 * Draws a row of status items on a bar and keeps the collection behind them. Each item points back
 * to its collection, which Index() relies on and which copying has to set anew. Changes are
 * announced through the OnEvent handlers of item, collection and bar, while repaints come from the
 * bar's own setters or Invalidate. paintEvent lays out the visible items from left to right and
 * layers fill, progress, divider, picture and text.
 */
#include "ui/zqStatusbar.h"

#include "system/zqGraphics.h"
#include "ui/zqColors.h"
#include "ui/zqComponents.h"
#include "ui/zqImageList.h"

#include <QtGui/QPainter>

#include <cmath>

namespace zq {

// ---- Items ----

TzqStatusbarItem::TzqStatusbarItem(TzqStatusBarItems *Collection) : FCollection(Collection) {}

qint32 TzqStatusbarItem::Index() const
{
    // Searched by address at each call, so the number follows the item's present place; -1 without
    // a collection.
    return FCollection ? FCollection->IndexOf(this) : -1;
}

QString TzqStatusbarItem::GetDisplayName() const
{
    return QStringLiteral("BarItem ") + QString::number(Index());
}

TzqStatusBarItems::TzqStatusBarItems(TzqStatusbar *Owner) : FOwner(Owner) {}

TzqStatusBarItems::~TzqStatusBarItems() = default;

TzqStatusbarItem *TzqStatusBarItems::Add()
{
    // Items are held by pointer, so the returned address stays valid as more are added, until
    // Clear or Assign frees it. OnEvent runs while the new item still has its default values.
    FItems.push_back(std::make_unique<TzqStatusbarItem>(this));
    if (OnEvent)
        OnEvent();
    return FItems.back().get();
}

TzqStatusbarItem *TzqStatusBarItems::GetItem(qint32 Index) const
{
    return Index >= 0 && Index < Count() ? FItems[size_t(Index)].get() : nullptr;
}

void TzqStatusBarItems::SetItem(qint32 Index, const TzqStatusbarItem &Value)
{
    TzqStatusbarItem *item = GetItem(Index);
    if (!item)
        return;
    // The assignment below copies the back pointer and the handler as well. Both belong to the
    // place in this collection and not to the value, so they are saved here and put back.
    TzqStatusBarItems *collection = item->FCollection;
    TzqNotifyEvent event = item->OnEvent;
    *item = Value;
    item->FCollection = collection;
    item->OnEvent = event;
    if (OnEvent)
        OnEvent();
}

void TzqStatusBarItems::Assign(const TzqStatusBarItems &Source)
{
    // Without this check, clearing would destroy the source before it is copied.
    if (&Source == this)
        return;
    FItems.clear();
    for (const auto &item : Source.FItems) {
        // The copy keeps the source item's OnEvent handler, unlike SetItem, which keeps the
        // target's.
        FItems.push_back(std::make_unique<TzqStatusbarItem>(*item));
        FItems.back()->FCollection = this;
    }
    if (OnEvent)
        OnEvent();
}

void TzqStatusBarItems::Clear()
{
    // Frees the items, so pointers from Add or GetItem end here. No OnEvent call follows.
    FItems.clear();
}

qint32 TzqStatusBarItems::IndexOf(const TzqStatusbarItem *Item) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == Item)
            return qint32(i);
    return -1;
}

// ---- Bar ----

struct TzqStatusbar::Private
{
    explicit Private(TzqStatusbar *owner) : Items(owner) {}
    TzqStatusBarItems Items;
    // Borrowed: the list must outlive the bar or be taken away with SetImages(nullptr), since
    // painting uses it.
    TzqImageList *Images = nullptr;
    TColor Color = 14211288;
    bool Gradient = false;
};

TzqStatusbar::TzqStatusbar(QWidget *Parent) : QWidget(Parent), d(std::make_unique<Private>(this))
{
    setProperty(kComponentClassProperty, QStringLiteral("TzqStatusbar"));
    // The whole area is painted every time: nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont f = font();
    f.setFamily(QStringLiteral("Segoe UI"));
    setFont(f);
}

TzqStatusbar::~TzqStatusbar() = default;

TzqStatusBarItems &TzqStatusbar::Items()
{
    return d->Items;
}

void TzqStatusbar::SetItems(const TzqStatusBarItems &Value)
{
    // The collection's own OnEvent runs inside Assign, before the bar's.
    d->Items.Assign(Value);
    if (OnEvent)
        OnEvent();
    update();
}

TzqImageList *TzqStatusbar::Images() const
{
    return d->Images;
}

void TzqStatusbar::SetImages(TzqImageList *Value)
{
    d->Images = Value;
    if (OnEvent)
        OnEvent();
    update();
}

TColor TzqStatusbar::Color() const
{
    return d->Color;
}

void TzqStatusbar::SetColor(TColor Value)
{
    d->Color = Value;
    update();
}

bool TzqStatusbar::Gradient() const
{
    return d->Gradient;
}

void TzqStatusbar::SetGradient(bool Value)
{
    d->Gradient = Value;
    update();
}

void TzqStatusbar::paintEvent(QPaintEvent *)
{
    if (!isVisible())
        return;
    QPainter p(this);
    const qint32 W = width();
    const qint32 H = height();
    const TColor bar = d->Color;
    p.fillRect(rect(), ToQColor(bar));
    // Right and Bottom are exclusive, and an empty or reversed rectangle draws nothing.
    const auto fill = [&p](const TRect &r, TColor c) {
        if (r.Right > r.Left && r.Bottom > r.Top)
            p.fillRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), ToQColor(c));
    };
    const auto gradient = [&p, &fill](const TRect &r, TColor a, TColor b) {
        if (a == b)
            fill(r, a);
        else
            TzqGraphics::GradVertical(p, r, a, b);
    };
    TzqImageList *images = d->Images;
    // The left edge of the next visible item; hidden items do not move it.
    qint32 x = 0;
    for (qint32 i = 0; i < d->Items.Count(); ++i) {
        const TzqStatusbarItem &item = *d->Items[i];
        if (!item.Visible())
            continue;
        // Starts as all the room up to the right edge; an item that is not maximized cuts Right
        // down below.
        TRect r{x, 0, W, H};
        QFont f = font();
        f.setBold(item.Bold());
        p.setFont(f);
        if (item.Maximized()) {
            // Visible items after a maximized one start at the right edge and so fall outside the
            // bar.
            x = W;
        } else {
            // Measured with the item's own bold or plain font. A text 60 wide gives 75; a picture
            // 16 wide adds 20, so from x = 0 the item ends at 95, its divider stands at 95 and the
            // next item starts at 96. The text then has 27 to 88, which is 61 pixels.
            qint32 w = item.AutoWidth() ? QFontMetrics(f).horizontalAdvance(item.Text()) + 15 : item.Width();
            if (item.ShowImage() && item.ImageIndex() >= 0 && images)
                w += images->Width() + 4;
            r.Right = x + w;
            x = x + w + 1;
        }
        TRect text{r.Left + 7, r.Top, r.Right - 7, r.Bottom};
        if (d->Gradient)
            gradient(r, item.Darker() ? TzqGraphics::DarkerColor(bar, 10) : bar,
                     TzqGraphics::DarkerColor(bar, item.Darker() ? 35 : 25));
        else
            fill(r, item.Darker() ? TzqGraphics::DarkerColor(bar, 20) : bar);
        if (item.ShowProgress()) {
            const qint32 itemWidth = r.Right - r.Left;
            // Progress is a percentage: 45 on an item 200 wide fills 90 pixels, and values above
            // 100 stop at the item's width.
            const qint32 pw =
                qMin(qint32(std::nearbyint(double(itemWidth) * item.Progress() / 100.0)), itemWidth);
            const TRect pr{r.Left, r.Top, r.Left + pw, r.Bottom};
            if (d->Gradient)
                gradient(pr, item.ProgressColor(), TzqGraphics::DarkerColor(item.ProgressColor(), 25));
            else
                fill(pr, item.ProgressColor());
        }
        // The divider takes the one pixel skipped between items; after a maximized item it lies
        // outside the bar.
        p.fillRect(QRect(r.Right, 0, 1, H), ToQColor(TzqGraphics::DarkerColor(bar, 40)));
        if (item.ShowImage() && images && item.ImageIndex() >= 0 && item.ImageIndex() < images->Count()) {
            images->Draw(p, text.Left, text.Top + (text.Bottom - text.Top - images->Height()) / 2,
                         item.ImageIndex());
            text.Left += images->Width() + 4;
        }
        p.setPen(ToQColor(item.Color()));
        p.drawText(QRect(text.Left, text.Top, text.Right - text.Left, text.Bottom - text.Top),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.Text());
    }
    // The painter is closed before the handler runs, so the handler may open its own on the bar.
    // It must not call SetItems or SetImages, which would call it again without end.
    p.end();
    if (OnEvent)
        OnEvent();
}

} // namespace zq
