#pragma once

// The owner-drawn status bar: items from left to right, each with a text, an optional picture
// from the bar's image list and an optional progress. Setters store and notify the item's
// OnEvent; the bar does not repaint itself when an item changes, its user does (Invalidate).
//
// Threads: the GUI thread.

#include "text/zqTypes.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace zq {

class TzqImageList;
class TzqStatusbar;
class TzqStatusBarItems;

using TzqNotifyEvent = std::function<void()>;

class TzqStatusbarItem
{
public:
    explicit TzqStatusbarItem(TzqStatusBarItems *Collection);

    qint32 Index() const;
    // "BarItem " and the index.
    QString GetDisplayName() const;

    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { set(FVisible, Value); }
    bool Maximized() const { return FMaximized; }
    void SetMaximized(bool Value) { set(FMaximized, Value); }
    qint32 Width() const { return FWidth; }
    void SetWidth(qint32 Value) { set(FWidth, Value); }
    qint32 ImageIndex() const { return FImageIndex; }
    void SetImageIndex(qint32 Value) { set(FImageIndex, Value); }
    QString Text() const { return FText; }
    void SetText(const QString &Value) { set(FText, Value); }
    bool Bold() const { return FBold; }
    void SetBold(bool Value) { set(FBold, Value); }
    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { set(FColor, Value); }
    bool AutoWidth() const { return FAutoWidth; }
    void SetAutoWidth(bool Value) { set(FAutoWidth, Value); }
    bool Darker() const { return FDarker; }
    void SetDarker(bool Value) { set(FDarker, Value); }
    bool ShowImage() const { return FShowImage; }
    void SetShowImage(bool Value) { set(FShowImage, Value); }
    qint32 Progress() const { return FProgress; }
    void SetProgress(qint32 Value) { set(FProgress, Value); }
    bool ShowProgress() const { return FShowProgress; }
    void SetShowProgress(bool Value) { set(FShowProgress, Value); }
    TColor ProgressColor() const { return FProgressColor; }
    void SetProgressColor(TColor Value) { set(FProgressColor, Value); }

    TzqNotifyEvent OnEvent;

private:
    friend class TzqStatusBarItems;
    template <class T> void set(T &field, const T &value)
    {
        field = value;
        if (OnEvent)
            OnEvent();
    }

    TzqStatusBarItems *FCollection;
    bool FVisible = true;
    bool FMaximized = false;
    qint32 FWidth = 0;
    qint32 FImageIndex = 0;
    QString FText;
    bool FBold = false;
    TColor FColor = 0;
    bool FAutoWidth = false;
    bool FDarker = false;
    bool FShowImage = false;
    qint32 FProgress = 0;
    bool FShowProgress = false;
    TColor FProgressColor = 0;
};

class TzqStatusBarItems
{
public:
    explicit TzqStatusBarItems(TzqStatusbar *Owner = nullptr);
    ~TzqStatusBarItems();
    TzqStatusBarItems(const TzqStatusBarItems &) = delete;
    TzqStatusBarItems &operator=(const TzqStatusBarItems &) = delete;

    TzqStatusbarItem *Add();
    qint32 Count() const { return qint32(FItems.size()); }
    TzqStatusbarItem *GetItem(qint32 Index) const;
    // Copies the fields of Value into the item at Index.
    void SetItem(qint32 Index, const TzqStatusbarItem &Value);
    TzqStatusbarItem *operator[](qint32 Index) const { return GetItem(Index); }
    // The same number of items with the same fields.
    void Assign(const TzqStatusBarItems &Source);
    void Clear();
    TzqStatusbar *GetOwner() const { return FOwner; }
    qint32 IndexOf(const TzqStatusbarItem *Item) const;

    TzqNotifyEvent OnEvent;

private:
    TzqStatusbar *FOwner;
    std::vector<std::unique_ptr<TzqStatusbarItem>> FItems;
};

class TzqStatusbar : public QWidget
{
public:
    explicit TzqStatusbar(QWidget *Parent = nullptr);
    ~TzqStatusbar() override;

    TzqStatusBarItems &Items();
    void SetItems(const TzqStatusBarItems &Value);
    TzqImageList *Images() const;
    void SetImages(TzqImageList *Value); // not owned
    TColor Color() const;
    void SetColor(TColor Value);
    bool Gradient() const;
    void SetGradient(bool Value);
    void Invalidate() { update(); }

    // Called at the end of every paint and by the setters of Items and Images.
    TzqNotifyEvent OnEvent;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zq
