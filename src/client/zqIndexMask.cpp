// The index mask's construction: the controls of the header fields, the columns of the table grid
// and the add-in buttons, the small widgets of the mask, and freeing the controls on closing.

#include "client/Logging.h"
#include "client/zqIndexMask_p.h"
#include "client/zqMaskHost.h"

#include "system/zqGraphics.h"
#include "ui/EditEx.h"
#include "ui/Shader.h"
#include "ui/zqColors.h"
#include "ui/zqImageList.h"
#include "ui/zqStyler.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>

#include <algorithm>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

// ---- Shared pieces of the mask ----

QString detail::qtDateFormat(const QString &Format)
{
    // Qt reads a small m as minutes and a capital M as months, so the letters are brought to Qt's
    // case whatever case they come in: DD.MM.YYYY and dd.mm.yyyy both give dd.MM.yyyy. Every m is
    // taken as a month, so the format must be a pure date format. Other characters are copied
    // unchanged.
    QString qt;
    for (const QChar c : Format) {
        switch (c.toLower().unicode()) {
        case u'm':
            qt += u'M';
            break;
        case u'd':
            qt += u'd';
            break;
        case u'y':
            qt += u'y';
            break;
        default:
            qt += c;
        }
    }
    return qt;
}

// Finds the title by the object name that BuildHeaderFields gives it, among the panel's direct
// children only. The result is null when the panel has no such label, so callers must test it.
QLabel *detail::separatorTitle(const QWidget *GroupPanel)
{
    return GroupPanel->findChild<QLabel *>(kSeparatorTitleName, Qt::FindDirectChildrenOnly);
}

// The tag is the field's index in the scheme, or the add-in's index for an add-in button, kept as
// a dynamic property so that any kind of widget can carry it.
void detail::setFieldTag(QObject *Control, qint32 FieldId)
{
    if (Control)
        Control->setProperty(kFieldTagProperty, FieldId);
}

qint32 detail::fieldTag(const QObject *Control)
{
    // A null control and a control without the tag both give -1, which cannot be mistaken for a
    // field because indexes start at 0.
    const QVariant tag = Control ? Control->property(kFieldTagProperty) : QVariant();
    return tag.isValid() ? tag.toInt() : -1;
}

void TzqMaskFrame::paintEvent(QPaintEvent *Event)
{
    QWidget::paintEvent(Event);
    // The painter is opened only when there is a handler; without one the frame shows nothing but
    // the plain widget.
    if (!OnPaint)
        return;
    QPainter painter(this);
    OnPaint(painter, rect());
}

bool TzqMaskEventFilter::eventFilter(QObject *Watched, QEvent *Event)
{
    // The filter belongs to its control and can outlive the mask. Once the mask's token has
    // expired m_events must not be touched, so the event just goes on to the control.
    if (m_alive.expired())
        return QObject::eventFilter(Watched, Event);
    auto call = [this](const std::function<void(qint32)> &handler) {
        if (handler)
            handler(m_fieldId);
    };
    // The cast holds only because this helper is called for key events alone. A missing handler
    // counts as not handled, so the key reaches the control.
    auto key = [this, Event](const std::function<bool(qint32, QKeyEvent *)> &handler) {
        return handler && handler(m_fieldId, static_cast<QKeyEvent *>(Event));
    };
    switch (Event->type()) {
    case QEvent::FocusIn:
        call(m_events.OnEnter);
        break;
    case QEvent::FocusOut:
        call(m_events.OnExit);
        break;
    case QEvent::KeyPress: {
        // A key down and, when it yields text, a key press, as the controls report them.
        if (key(m_events.OnKeyDown))
            return true;
        // Keys without text, such as the arrows, report a key down only. A key that OnKeyDown has
        // taken never gets here, so OnKeyPress does not see it; returning true keeps the key from
        // the control.
        if (!static_cast<QKeyEvent *>(Event)->text().isEmpty() && key(m_events.OnKeyPress))
            return true;
        break;
    }
    case QEvent::KeyRelease:
        if (key(m_events.OnKeyUp))
            return true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(Watched, Event);
}

// ---- The mask ----

TzqIndexMask::TzqIndexMask(TzqMaskHost &Host) : Table(*this), m_host(Host)
{
    installEvents();
}

TzqIndexMask::~TzqIndexMask() = default;

// ---- Header fields ----

namespace {

QFont maskFont(qint32 PointSize, bool Bold)
{
    QFont font = TzqStyler::DefaultFont();
    font.setPointSize(PointSize);
    font.setBold(Bold);
    return font;
}

void setBaseColor(QWidget *Widget, TColor Color)
{
    // Base colours the text area of edits and lists, Button the face of a combo box that is not
    // editable. Both are set so that one call serves each kind of control.
    QPalette palette = Widget->palette();
    palette.setColor(QPalette::Base, ToQColor(Color));
    palette.setColor(QPalette::Button, ToQColor(Color));
    Widget->setPalette(palette);
    Widget->setAutoFillBackground(true);
}

// A caption label as every field type makes it.
// Typed text follows the field's character case.
void followCharCase(QLineEdit *Edit, TEditCharCase Case)
{
    if (Case == ecNormal)
        return;
    const bool upper = Case == ecUpperCase;
    // textEdited reports the operator's typing only, and setText does not emit it, so the
    // correction cannot call itself. A value set by code keeps its case.
    QObject::connect(Edit, &QLineEdit::textEdited, Edit, [Edit, upper](const QString &text) {
        const QString cased = upper ? text.toUpper() : text.toLower();
        if (cased != text) {
            // setText moves the cursor to the end, which would disturb typing in the middle of the
            // text, so the position is put back.
            const int at = Edit->cursorPosition();
            Edit->setText(cased);
            Edit->setCursorPosition(at);
        }
    });
}

QLabel *makeCaption(QWidget *Parent, const TzqSchemeField &Field, TColor Color)
{
    auto *label = new QLabel(Field.DisplayText, Parent);
    label->setFont(maskFont(8, true));
    // Display texts come from the scheme; as plain text, characters such as < appear as written
    // and are not taken for markup.
    label->setTextFormat(Qt::PlainText);
    SetTextColor(label, Color);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setEnabled(Field.Enabled);
    label->adjustSize();
    label->setHidden(!Field.Visible);
    return label;
}

} // namespace

// Registers the first user exit of the field and starts its engine; further exits in the list are
// not used. EngineId ends at 0 or above only when the library matched and the engine started. In
// every other case it is -1, which BuildHeaderFields reads as no user exit and so makes no button.
// A failure is shown to the operator, but building the mask goes on.
void TzqIndexMask::registerUserexit(const TzqSchemeField &Field, qint32 &EngineId)
{
    EngineId = -1;
    TzqClientEngineManager *engines = m_host.MaskApplication().EngineManager.get();
    if (Field.UserExits.isEmpty() || !engines)
        return;
    const TzqUserExit &exit = Field.UserExits.constFirst();
    EngineId = engines->RegisterEngine(exit.Name, exit.Path, exit.Config, QByteArray(), exit.UnicodeSupport,
                                       zqET_UserExit);
    // A library that is not the one the server named is never loaded.
    QString failure;
    if (!m_host.UserexitLibraryMatches(exit.Path, exit.Hash))
        failure = QStringLiteral("the library ") + exit.Path +
                  QStringLiteral(" does not carry the hash of ") + exit.Name;
    else if (!engines->InitializeEngine(EngineId))
        failure = engines->Message;
    if (failure.isEmpty())
        return;
    EngineId = -1;
    (void)m_host.zqShowMessage(QStringLiteral("Userexit initialization exception!"), failure, mtError,
                               {mbOK}); // one button
}

// Builds one record per scheme field, at the same index, and places its controls from left to
// right and top to bottom. A separator opens a panel that becomes the parent of the fields after
// it, and positions then count from that panel's corner. The index goes into tags and callbacks,
// so the scheme must not be reordered while the controls exist.
void TzqIndexMask::BuildHeaderFields()
{
    TzqApplication &app = m_host.MaskApplication();
    QWidget *canvas = m_host.MaskCanvas();
    // White captions on a dark background, black ones on a light background; the lightness of the
    // gradient's first colour decides, and 128 still counts as dark.
    const TColor captionColor =
        TzqGraphics::GetLightness(app.YonxApplication.BGColorBegin) <= 128 ? rgbColor(0xFFFFFF) : rgbColor(0);
    app.HeaderFields.clear();
    app.HeaderFields.resize(app.HeaderFieldScheme.size());

    // top and left are where the next field goes, relative to the current parent. lineHeight is
    // the tallest control so far on the open line and counts only while lineStart is false.
    qint32 top = 10;
    qint32 left = 10;
    bool lineStart = true;
    qint32 lineHeight = 0;
    TShader *group = nullptr;
    qint32 visibleCount = 0;
    QList<TShader *> groups;

    // The group's size follows the fields placed in it.
    auto growGroup = [&group, &top](qint32 rightEdge) {
        if (!group)
            return;
        // The width only grows, while the height follows top. A field 21 high at top 10 that ends
        // its line moves top to 10 + 21 + 16 = 47, which makes the panel 82 high. Callers
        // therefore move top before they call this.
        group->resize(std::max(group->width(), rightEdge + 20), top + 35);
    };
    auto lineBreakAfter = [&app](qint32 i) {
        // A line ends unless the next field asks to stand beside this one; the last field always
        // ends its line.
        return i + 1 >= app.HeaderFieldScheme.size() || !app.HeaderFieldScheme.at(i + 1).AlignToPrior;
    };

    for (qint32 i = 0; i < app.HeaderFieldScheme.size(); ++i) {
        m_host.ProcessMessages();
        TzqHeaderIndexField &f = app.HeaderFields[i];
        f.Name = app.HeaderFieldScheme.at(i).TechnicalName;
        f.Properties = app.HeaderFieldScheme.at(i);
        f.Value = Null();
        f.EnterValue = Null();
        f.LastValue = Null();
        f.Scripter = m_host.MaskScript(TzqScriptType::zqST_Header, f.Name, f.Properties.Script);

        TzqSchemeField &field = app.HeaderFieldScheme[i];
        // Fields of a hidden group are hidden too, and the change is made in the scheme itself, so
        // everything below sees it. isHidden is asked rather than isVisible because isVisible is
        // also false for a shown panel whose window is not on screen yet.
        if (group && field.FieldType != zqSFT_Separator && field.Visible)
            field.Visible = !group->isHidden();
        QWidget *parent = group ? static_cast<QWidget *>(group) : canvas;
        const std::weak_ptr<char> alive = m_alive;
        // The filter's parent is the control, so it is deleted together with it and needs no other
        // owner.
        auto watch = [this, i, alive](QWidget *control) {
            setFieldTag(control, i);
            control->installEventFilter(new TzqMaskEventFilter(control, Events, i, alive));
        };
        // Takes a pointer to the member of Events, not a copy of the handler, so the handler is
        // looked up at the moment of the call. One that is assigned or replaced after the mask is
        // built still takes effect.
        auto fire = [this, i, alive](std::function<void(qint32)> TzqMaskEvents::*handler) {
            return [this, i, handler, alive] {
                if (!alive.expired() && Events.*handler)
                    (Events.*handler)(i);
            };
        };
        // Every change of a control's value goes into the field's record at once, whoever made it;
        // only a change the mask did not make itself is handled as input.
        auto store = [this, i, alive] {
            if (!alive.expired())
                storeFieldValue(i);
        };
        auto input = [this, i, alive](std::function<void(qint32)> TzqMaskEvents::*handler) {
            return [this, i, handler, alive] {
                if (alive.expired())
                    return;
                storeFieldValue(i);
                if (m_filling == 0 && Events.*handler)
                    (Events.*handler)(i);
            };
        };
        // Stays invalid for a separator, which is how the frame code after the switch passes it
        // over.
        QRect controlRect;
        qint32 frameLeft = 0;

        switch (field.FieldType) {
        case zqSFT_Checkbox: {
            // A check box that follows another kind of field on the same line sits 5 lower, at top
            // + 16 instead of top + 11, because the neighbour's control starts below its caption
            // at top + 14.
            const qint32 extra =
                i > 0 && app.HeaderFieldScheme.at(i - 1).FieldType != zqSFT_Checkbox && field.AlignToPrior
                    ? 5
                    : 0;
            QLabel *caption = makeCaption(parent, field, captionColor);
            caption->move(left + 20, top + extra + 10);
            if (field.Width != 0)
                caption->resize(field.Width, caption->height());
            f.Caption = caption;
            auto *box = new QCheckBox(parent);
            box->setFont(maskFont(8, true));
            SetTextColor(box, field.FontColor);
            box->setGeometry(left, top + extra + 11, 13, 13);
            box->setToolTip(field.Description);
            box->setChecked(false);
            box->setEnabled(field.Enabled);
            box->setHidden(!field.Visible);
            // Filter and signal are connected after the initial state is set, so building the box
            // reports no input.
            watch(box);
            // A click and a state set by the core are handled alike.
            QObject::connect(box, &QCheckBox::toggled, box, input(&TzqMaskEvents::OnSelect));
            f.CheckBox = box;
            controlRect = box->geometry();
            frameLeft = controlRect.left();
            qint32 height = box->height();
            if (!lineStart)
                height = std::max(height, lineHeight);
            if (field.Visible) {
                const bool lineBreak = lineBreakAfter(i);
                if (lineBreak) {
                    // A box 13 high alone on its line moves the next line down by 13 + 16 = 29; a
                    // taller neighbour on the line sets the step instead.
                    top += height + 16;
                    left = 10;
                } else {
                    // The step is rounded up past the caption to a multiple of 20. A caption 45
                    // wide gives (65 / 20 + 1) * 20 = 80; it covers left + 20 to left + 65, so 15
                    // stay free before the next field.
                    left += ((caption->width() + 20) / 20 + 1) * 20;
                }
                lineStart = lineBreak;
                growGroup(caption->geometry().right() + 1);
                lineHeight = lineBreak ? 0 : height;
            } else {
                // A hidden field leaves top and left alone, so the next field takes the place it
                // would have had.
                lineHeight = height;
            }
            break;
        }
        case zqSFT_Separator: {
            if (group) {
                // top counts inside the old panel here and says nothing about the canvas, so the
                // new panel is placed under the nearest shown panel above it; hidden panels take
                // no room. QRect's bottom is the last row inside, hence the 1 before the gap of
                // 10: a panel at 10 with height 82 ends at row 91 and the next starts at 102.
                for (qint32 j = i - 1; j >= 0; --j) {
                    const TzqHeaderIndexField &earlier = app.HeaderFields.at(j);
                    if (app.HeaderFieldScheme.at(j).FieldType == zqSFT_Separator && earlier.GroupBox &&
                        !earlier.GroupBox->isHidden()) {
                        top = earlier.GroupBox->geometry().bottom() + 1 + 10;
                        break;
                    }
                }
            } else if (top > 10) {
                // Fields already stand directly on the canvas, where top is valid as it is; they
                // only get a wider gap before the first panel.
                top += 10;
            }
            // The parent is the canvas even when a group is open, so groups never nest. The size
            // of 50 by 50 is only a start that growGroup changes as fields are placed.
            auto *panel = new TShader(canvas);
            panel->SetFromColor(TzqGraphics::LighterColor(app.YonxApplication.BGColorBegin, 20));
            panel->SetToColor(TzqGraphics::LighterColor(app.YonxApplication.BGColorEnd, 20));
            panel->SetDirection(false);
            panel->setGeometry(10, top, 50, 50);
            auto *title = new QLabel(field.DisplayText, panel);
            title->setObjectName(kSeparatorTitleName);
            title->setTextFormat(Qt::PlainText);
            title->setFont(maskFont(8, true));
            SetTextColor(title, field.FontColor);
            setBaseColor(title, field.FieldColor);
            // A label fills its background with the Window colour, which setBaseColor does not
            // set.
            QPalette palette = title->palette();
            palette.setColor(QPalette::Window, ToQColor(field.FieldColor));
            title->setPalette(palette);
            title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            title->setGeometry(0, 0, panel->width(), 22);
            panel->setHidden(!field.Visible);
            f.GroupBox = panel;
            groups.append(panel);
            group = panel;
            // The next field starts a fresh line in the new panel, with positions counted from the
            // panel's corner.
            lineStart = true;
            lineHeight = 0;
            top = 10;
            left = 10;
            break;
        }
        case zqSFT_Editbox:
        case zqSFT_Combobox:
        case zqSFT_Memobox:
        case zqSFT_Datebox: {
            QLabel *caption = makeCaption(parent, field, captionColor);
            caption->move(left, top);
            f.Caption = caption;
            QWidget *control = nullptr;
            if (field.FieldType == zqSFT_Editbox) {
                auto *edit = new TEditEx(parent);
                edit->setReadOnly(field.ReadOnly);
                if (field.MaxLength > 0)
                    edit->setMaxLength(field.MaxLength);
                if (field.ProtectedInput)
                    edit->setEchoMode(QLineEdit::Password);
                if (field.DataType == zqFDT_Float || field.DataType == zqFDT_Currency)
                    edit->SetAlignment(TEditEx::eaRight);
                followCharCase(edit, field.CharCase);
                // textChanged also reports values set by code. Those are stored as well, but input
                // passes them on to OnChange only while m_filling is 0.
                QObject::connect(edit, &QLineEdit::textChanged, edit, input(&TzqMaskEvents::OnChange));
                f.EditBox = edit;
                control = edit;
            } else if (field.FieldType == zqSFT_Combobox) {
                auto *combo = new TzqMaskComboBox(parent);
                combo->OnDropDown = fire(&TzqMaskEvents::OnDropDown);
                // A pick-only list when read-only; else the operator may type.
                combo->setEditable(!field.ReadOnly);
                combo->setMaxVisibleItems(15);
                for (const TzqSelectionListItem &item : std::as_const(field.SelectionList))
                    combo->addItem(item.Displaytext);
                // After sorting, an item's index in the box need not match its place in
                // SelectionList, so the two must not be used for each other.
                if (field.Sorted)
                    combo->model()->sort(0);
                // Qt selects the first item added to a list that is not editable. The selection is
                // cleared before the signals are connected, so the field starts empty and that
                // first item is never stored.
                combo->setCurrentIndex(-1);
                // A combo box has a line edit only when it is editable; for the read-only list
                // this is null and the typing rules are left out.
                if (combo->lineEdit()) {
                    // Typed text stays as typed: completion belongs to the pick-only list.
                    combo->setCompleter(nullptr);
                    followCharCase(combo->lineEdit(), field.CharCase);
                    if (field.MaxLength > 0)
                        combo->lineEdit()->setMaxLength(field.MaxLength);
                    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo,
                                     input(&TzqMaskEvents::OnChange));
                }
                // These two only keep the record in step with the box, whoever changed it. Input
                // by the operator is reported through textEdited and activated, which code that
                // sets the text or the index does not trigger.
                QObject::connect(combo, &QComboBox::currentTextChanged, combo, store);
                QObject::connect(combo, &QComboBox::editTextChanged, combo, store);
                QObject::connect(combo, &QComboBox::activated, combo, input(&TzqMaskEvents::OnSelect));
                f.ComboBox = combo;
                control = combo;
            } else if (field.FieldType == zqSFT_Memobox) {
                auto *memo = new QPlainTextEdit(parent);
                memo->setReadOnly(field.ReadOnly);
                memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
                memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                const qint32 maxLength = field.MaxLength;
                // Cuts the text at the limit, pasted text included. setPlainText emits textChanged
                // again, but the text then fits, so the recursion ends after one step. It is
                // connected before the input handler, so that the record is filled from the
                // shortened text. The limit is copied, so the lambda holds no reference to the
                // scheme.
                QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, maxLength] {
                    if (maxLength > 0 && memo->toPlainText().size() > maxLength) {
                        memo->setPlainText(memo->toPlainText().left(maxLength));
                        memo->moveCursor(QTextCursor::End);
                    }
                });
                QObject::connect(memo, &QPlainTextEdit::textChanged, memo, input(&TzqMaskEvents::OnChange));
                f.MemoBox = memo;
                control = memo;
            } else {
                auto *date = new TDateTimePickerEx(parent);
                // Read-only is expressed by disabling the date box, which is why the common
                // setEnabled further down leaves this type out; it would enable a read-only date
                // again.
                date->setEnabled(field.Enabled && !field.ReadOnly);
                date->setCalendarPopup(true);
                // Done before the callbacks are assigned, so the starting date is not taken for
                // input.
                setDateBox(date, TDateTime(0));
                date->OnChange = input(&TzqMaskEvents::OnChange);
                date->OnCloseUp = input(&TzqMaskEvents::OnSelect);
                date->OnText = store;
                f.DateBox = date;
                control = date;
            }
            if (field.FieldType != zqSFT_Datebox)
                control->setEnabled(field.Enabled);
            // The 5 on the left are the room for the status strip, and the 14 above are for the
            // caption.
            control->setGeometry(left + 5, top + 14, field.Width, field.Height);
            control->setFont(maskFont(9, true));
            SetTextColor(control, field.FontColor);
            setBaseColor(control, field.FieldColor);
            control->setToolTip(field.Description);
            control->setHidden(!field.Visible);
            watch(control);
            controlRect = control->geometry();
            qint32 rightEdge = controlRect.left() + controlRect.width();
            qint32 height = control->height();
            if (!lineStart)
                height = std::max(height, lineHeight);

            // Runs for hidden fields too, so their engine is registered and started although they
            // get no button.
            registerUserexit(field, f.UsrXEngineId);
            if (f.UsrXEngineId >= 0 && field.Visible) {
                auto *button = new QToolButton(parent);
                button->setGeometry(rightEdge + 1, top + 14, 20, control->height());
                button->setToolTip(field.UserExits.constFirst().Displaytext);
                button->setAutoRaise(!m_host.ThemeActive());
                button->setFont(maskFont(9, true));
                button->setText(QString());
                button->setIcon(QIcon(m_host.SmallImage(kUserexitPictureIndex)));
                setFieldTag(button, i);
                QObject::connect(button, &QToolButton::clicked, button, fire(&TzqMaskEvents::OnUserexit));
                f.UsrXButton = button;
                // The button now ends the field, so both the next field's position and the group's
                // width leave room for it.
                rightEdge = button->geometry().left() + button->width();
            }
            frameLeft = controlRect.left();
            if (field.Visible) {
                auto *strip = new TShader(parent);
                strip->SetFromColor(rgbColor(0x00FF00));
                strip->SetToColor(rgbColor(0x008000));
                strip->SetDirection(false);
                strip->setGeometry(left, top + 14, 5, control->height());
                setFieldTag(strip, i);
                f.StatusPanel = strip;
                frameLeft = left;

                const bool lineBreak = lineBreakAfter(i);
                if (lineBreak) {
                    top += height + 16;
                    left = 10;
                    lineHeight = 0;
                    lineStart = true;
                } else {
                    // Moves to the next multiple of 20 after the right edge: 115 gives 120, and
                    // 120 gives 140, so neighbours never touch.
                    left = (rightEdge / 20 + 1) * 20;
                    lineHeight = height;
                    lineStart = false;
                }
                growGroup(rightEdge);
            } else {
                lineHeight = height;
            }
            break;
        }
        }

        if (field.Visible && field.FieldType != zqSFT_Separator && controlRect.isValid()) {
            auto *frame = new TzqMaskFrame(parent);
            // Runs from the strip, or from the box of a check box, to the control's last pixel,
            // plus 3 on each side. A control at 15, 24 that is 100 wide and 21 high, with its
            // strip at 10, gets a frame from 7, 21 to 117, 47. The user exit button is not part of
            // it.
            frame->setGeometry(QRect(QPoint(frameLeft, controlRect.top()), controlRect.bottomRight())
                                   .adjusted(-3, -3, 3, 3));
            setFieldTag(frame, i);
            frame->OnPaint = [this, i, alive](QPainter &painter, const QRect &area) {
                if (!alive.expired() && Events.OnPaintBackground)
                    Events.OnPaintBackground(i, painter, area);
            };
            // The frame overlaps the control and its strip, so it has to lie beneath them;
            // otherwise it would cover them and take their mouse clicks.
            frame->lower();
            f.PaintBox = frame;
        }
        // Shown separators are counted as well, not just fields that take input.
        if (field.Visible)
            ++visibleCount;
    }

    // All panels get the width of the widest one, at least 200, and the titles are stretched to
    // match. This has to wait until every field is placed, since each field can still widen its
    // group.
    qint32 width = 200;
    for (const TShader *g : std::as_const(groups))
        width = std::max(width, g->width());
    for (TShader *g : std::as_const(groups)) {
        g->resize(width, g->height());
        if (QLabel *title = separatorTitle(g))
            title->resize(width, title->height());
    }
    app.VisibleHeaderFields = visibleCount;
}

// ---- Table columns ----

void TzqIndexMask::BuildTableFields()
{
    TzqApplication &app = m_host.MaskApplication();
    // Only active fields get a column; the one added to the count is column 0, which has no
    // caption and belongs to no field.
    const qint32 active = qint32(std::count_if(app.TableFieldScheme.cbegin(), app.TableFieldScheme.cend(),
                                               [](const TzqSchemeField &f) { return f.Active; }));
    app.TableFields.Fields.clear();
    // One record per scheme field, inactive ones included, so that records and scheme share their
    // index. Records of inactive fields stay at their defaults.
    app.TableFields.Fields.resize(app.TableFieldScheme.size());
    Table.Reset(active + 1, 2);
    Table.SetColumn(0, QString(), 10, false);

    for (qint32 i = 0; i < app.TableFieldScheme.size(); ++i)
        if (app.TableFieldScheme.at(i).Active)
            registerUserexit(app.TableFieldScheme.at(i), app.TableFields.Fields[i].UsrXEngineId);

    qint32 column = 1;
    for (qint32 i = 0; i < app.TableFieldScheme.size(); ++i) {
        const TzqSchemeField &field = app.TableFieldScheme.at(i);
        if (!field.Active)
            continue;
        TzqTableField &f = app.TableFields.Fields[i];
        f.Name = field.TechnicalName;
        f.FieldType = field.FieldType;
        f.DataType = field.DataType;
        // Column and index differ as soon as a field is inactive: with the first and third of
        // three fields active, the third has index 2 but column 2 only because column 0 is taken
        // and the second is left out. Code going from a column to its field must use ColumnId.
        f.ColumnId = column;
        f.Scripter = m_host.MaskScript(TzqScriptType::zqST_Table, f.Name, field.Script);
        f.Properties = field;
        // An active but invisible field still takes up a column, which is merely hidden, so the
        // columns after it keep their numbers.
        Table.SetColumn(column, field.DisplayText, field.Width, !field.Visible);
        m_host.ProcessMessages();
        ++column;
    }
}

// ---- Add-in buttons ----

QPixmap TzqIndexMask::AddinPicture(const TzqYonxAddin &Addin) const
{
    QPixmap picture;
    // An icon that cannot be decoded is logged and leaves the picture null, so the add-in gets the
    // common picture like one without an icon.
    if (!Addin.Icon.isEmpty() && !picture.loadFromData(Addin.Icon))
        qCInfo(lcClient) << "add-in" << Addin.Name << "has an icon that cannot be read";
    if (!picture.isNull())
        return picture;
    // No icon of its own: the window's add-in picture at the size of an add-in icon.
    const QPixmap small = m_host.SmallImage(kAddinPictureIndex);
    // Without a common picture the null pixmap is returned, and BuildAddinButtons then makes a
    // button with text only.
    return small.isNull() ? small
                          : small.scaled(kAddinPictureSize, kAddinPictureSize, Qt::KeepAspectRatio,
                                         Qt::SmoothTransformation);
}

void TzqIndexMask::BuildAddinButtons()
{
    TzqApplication &app = m_host.MaskApplication();
    app.Addins.clear();
    const TzqYonxAddins &addins = app.YonxApplication.Addins;
    for (qint32 i = 0; i < addins.size(); ++i) {
        const TzqYonxAddin &source = addins.at(i);
        TzqAddin a;
        a.Caption = source.Name;
        a.Script = source.Script;
        a.Resources = source.Resources;
        a.Shortcut = source.Shortcut;
        a.Scripter = m_host.MaskScript(TzqScriptType::zqST_Addin, a.Caption, source.Script);
        // Case and surrounding blanks do not matter. An empty or unknown position ends as
        // zqWS_None, and the button is still made and handed to the host.
        const QString position = source.Position.trimmed().toUpper();
        if (position == u"S")
            a.Position = TzqWorkStack::zqWS_Stack;
        else if (position == u"R")
            a.Position = TzqWorkStack::zqWS_Reserve;
        else if (position == u"B")
            a.Position = TzqWorkStack::zqWS_Tacks;
        else
            a.Position = TzqWorkStack::zqWS_None;

        auto *button = new QToolButton;
        QFont font = TzqStyler::DefaultFont();
        font.setPointSize(7);
        font.setBold(false);
        button->setFont(font);
        const QPixmap picture = AddinPicture(source);
        button->setIcon(QIcon(picture));
        button->setIconSize(picture.size());
        button->setText(source.Name);
        button->setToolButtonStyle(picture.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        // Like the ribbon's other buttons no Tab stop: Tab stays with the mask, the lists and the table.
        button->setFocusPolicy(Qt::NoFocus);
        // As wide as the picture and 10 more; a button without one as wide as its caption.
        const qint32 width =
            picture.isNull() ? QFontMetrics(font).horizontalAdvance(source.Name) : picture.width();
        button->setFixedSize(width + 10, 60);
        setFieldTag(button, i);
        if (a.Shortcut > 0)
            button->setToolTip(QStringLiteral("Alt + F") + QString::number(a.Shortcut));
        // The index passed to OnAddin is also the one in app.Addins, because every pass of the
        // loop appends exactly one entry.
        QObject::connect(button, &QToolButton::clicked, button,
                         [this, i, alive = std::weak_ptr<char>(m_alive)] {
                             if (!alive.expired() && Events.OnAddin)
                                 Events.OnAddin(i);
                         });
        m_host.AddAddinButton(a.Position, button);
        a.Button = button;
        app.Addins.append(a);
    }
}

// ---- Closing ----

void TzqIndexMask::DestroyControls()
{
    TzqApplication &app = m_host.MaskApplication();
    m_host.SetWaitFormText(m_host.GetFormattedTag(QStringLiteral("STATUS_DESTROYIDXMASK")));
    auto free = [](QWidget *widget) { delete widget; };
    for (TzqHeaderIndexField &f : app.HeaderFields) {
        for (QWidget *w :
             {f.EditBox.data(), f.MemoBox.data(), f.ComboBox.data(), f.DateBox.data(), f.CheckBox.data(),
              f.Caption.data(), f.StatusPanel.data(), f.UsrXButton.data(), f.PaintBox.data()})
            free(w);
        f.ValueList->Clear();
        f.UserMessages->Clear();
        f.Scripter.reset();
    }
    // The panels are the parents of the fields placed in them, and deleting a parent deletes its
    // children. They go in a loop of their own, after every field's controls have been freed one
    // by one.
    for (TzqHeaderIndexField &f : app.HeaderFields)
        free(f.GroupBox.data());
    for (TzqTableField &f : app.TableFields.Fields)
        f.Scripter.reset();
    app.HeaderFields.clear();
    app.TableFields.Fields.clear();
    // Leaves an empty grid with the narrow column 0 and one more column, so the table remains
    // usable without an open application.
    Table.Reset(2, 2);
    Table.SetColumn(0, QString(), 10, false);
    m_host.SetWaitFormText(m_host.GetFormattedTag(QStringLiteral("STATUS_DESTROYADDINS")));
    for (TzqAddin &a : app.Addins) {
        free(a.Button.data());
        a.Scripter.reset();
    }
    app.Addins.clear();
    m_host.ReleaseRecognitionScript();
}

} // namespace zq::dovra
