/*
 * Shows earlier values of a field in a borderless drop-down list and hands back the chosen one in
 * Value. A double click or the release of Enter accepts; the X label and Escape clear Value and
 * reject. Deleting, clearing and importing work on HistoryListBox itself and set Changed, which
 * stays set even when the dialog is rejected, so a caller has to look at Changed apart from the
 * result. Labels serve as links, with their mouse events handled in eventFilter.
 */
#include "ui/FieldHistoryUnit.h"

#include "ui/Logging.h"
#include "ui/zqFormTools_p.h"
#include "ui/zqPrompter.h"

#include <QtCore/QFile>
#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>

namespace zq {

using namespace ui_p;

namespace {

// Pairs of caption and pattern parted by bars, shared by the import and save prompts.
const QString kHistoryFilter = QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*");
constexpr TColor kLinkColor = 7566195;

} // namespace

TFieldHistoryForm::TFieldHistoryForm(QWidget *Parent) : TzqDialog(Parent, Qt::FramelessWindowHint)
{
    NameComponent(this, QStringLiteral("FieldHistoryForm"), QStringLiteral("TFieldHistoryForm"));
    setWindowTitle(QStringLiteral("FieldHistory"));
    setBackground(this, 0xFFFFFF);
    setFont(pixelFont(QStringLiteral("Tahoma"), 11));

    // A 1-pixel frame of panels on the left, right and top.
    m_left = makePanel(this, QStringLiteral("LeftPanel"), 15724527);
    m_right = makePanel(this, QStringLiteral("RightPanel"), 15724527);
    m_top = makePanel(this, QStringLiteral("TopPanel"), 15724527);

    HistoryListBox =
        NameComponent(new QListWidget(this), QStringLiteral("HistoryListBox"), QStringLiteral("TListBox"));
    HistoryListBox->setFrameShape(QFrame::NoFrame);
    HistoryListBox->setFont(pixelFont(QStringLiteral("Tahoma"), 12));
    // Rows have one height, set by the style sheet below, so the view can measure a single item
    // and use that for a long list.
    HistoryListBox->setUniformItemSizes(true);
    HistoryListBox->setStyleSheet(QStringLiteral("QListWidget::item { height: 14px; }"));
    HistoryListBox->installEventFilter(this);
    connect(HistoryListBox, &QListWidget::itemDoubleClicked, this, [this] { HistoryListBoxDblClick(); });

    ButtonPanel = makePanel(this, QStringLiteral("ButtonPanel"), 15724527);
    // QLabel has no click signal, so the event filter installed here is what makes the label act
    // as a link and change colour under the pointer.
    const auto link = [this](const QString &name, const QString &text, const QString &hint) {
        QLabel *l = makeLabel(ButtonPanel, name, text, QRect());
        l->setFont(pixelFont(QStringLiteral("Tahoma"), 9, true));
        l->setToolTip(hint);
        l->setCursor(Qt::PointingHandCursor);
        l->setAttribute(Qt::WA_TranslucentBackground);
        l->setAttribute(Qt::WA_Hover);
        SetTextColor(l, kLinkColor);
        l->installEventFilter(this);
        return l;
    };
    CloseLabel = link(QStringLiteral("CloseLabel"), QStringLiteral("X"), QStringLiteral("Close (Esc)"));
    CloseLabel->setGeometry(6, 2, 12, 13);
    OptionsLinkLabel = link(QStringLiteral("OptionsLinkLabel"), QStringLiteral("Options"),
                            QStringLiteral("Field history options"));
    OptionsLinkLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    OptionsPopupMenu =
        NameComponent(new QMenu(this), QStringLiteral("OptionsPopupMenu"), QStringLiteral("TPopupMenu"));
    ClearHistoryMItem = NameComponent(OptionsPopupMenu->addAction(QStringLiteral("Clear history")),
                                      QStringLiteral("ClearHistoryMItem"), QStringLiteral("TMenuItem"));
    OptionsPopupMenu->addSeparator();
    ImportHistoryFromFileMItem =
        NameComponent(OptionsPopupMenu->addAction(QStringLiteral("Import from file")),
                      QStringLiteral("ImportHistoryFromFileMItem"), QStringLiteral("TMenuItem"));
    SaveHistoryToFileMItem =
        NameComponent(OptionsPopupMenu->addAction(QStringLiteral("Save to file")),
                      QStringLiteral("SaveHistoryToFileMItem"), QStringLiteral("TMenuItem"));
    connect(ClearHistoryMItem, &QAction::triggered, this, [this] { ClearHistoryMItemClick(); });
    connect(ImportHistoryFromFileMItem, &QAction::triggered, this,
            [this] { ImportHistoryFromFileMItemClick(); });
    connect(SaveHistoryToFileMItem, &QAction::triggered, this, [this] { SaveHistoryToFileMItemClick(); });
    resize(401, 137); // until the caller places it under its field
    // The window is hidden, so its resize event is still to come; this call gives the controls
    // their first places.
    placeControls();
}

void TFieldHistoryForm::resizeEvent(QResizeEvent *event)
{
    TzqDialog::resizeEvent(event);
    placeControls();
}

void TFieldHistoryForm::placeControls()
{
    const int w = width();
    const int h = height();
    m_left->setGeometry(0, 0, 1, h - 17);
    m_right->setGeometry(w - 1, 0, 1, h - 17);
    m_top->setGeometry(1, 0, w - 2, 1);
    // The list and the 17-pixel button strip share the height: at 137 the list covers rows 1 to
    // 119 and the strip starts at 120.
    HistoryListBox->setGeometry(1, 1, w - 2, h - 18);
    ButtonPanel->setGeometry(0, h - 17, w, 17);
    // At a width of 401 the label runs from 295 to 395, which leaves 6 pixels on the right, as
    // CloseLabel has on the left.
    OptionsLinkLabel->setGeometry(w - 106, 2, 100, 13);
}

void TFieldHistoryForm::HistoryListBoxDblClick()
{
    QListWidgetItem *item = HistoryListBox->currentItem();
    // Qt keeps the current and the selected item apart, so an item can be current without being
    // selected; that is not taken as a choice.
    if (!item || !item->isSelected())
        return;
    Value = item->text();
    accept();
}

void TFieldHistoryForm::CloseLabelClick()
{
    // Clears Value so that a rejected dialog carries no text from an earlier use. Changed is left
    // alone, since edits made before closing still count.
    Value.clear();
    reject();
}

void TFieldHistoryForm::ClearHistoryMItemClick()
{
    // Unlike deleting the last entry by key, this leaves the window open, so a file can still be
    // imported into the empty list.
    HistoryListBox->clear();
    Changed = true;
}

void TFieldHistoryForm::ImportHistoryFromFileMItemClick()
{
    const QString file = CurrentPrompter()->OpenFileName(this, kHistoryFilter);
    if (file.isEmpty())
        return;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        qCWarning(lcUi) << "field history not imported:" << file << f.errorString();
        return;
    }
    // History files are written as UTF-8; lines end in CR LF or LF.
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    // The line end after the last entry yields an empty last piece: "a\r\nb\r\n" splits into
    // "a\r", "b\r" and "". Dropping it leaves two entries, and an empty file leaves none. Blank
    // lines further up stay as entries.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    // The file replaces the list instead of adding to it. This comes after the file was opened and
    // read, so a failed open leaves the old entries and Changed as they were.
    HistoryListBox->clear();
    HistoryListBox->addItems(lines);
    Changed = true;
}

void TFieldHistoryForm::SaveHistoryToFileMItemClick()
{
    const QString file = CurrentPrompter()->SaveFileName(this, kHistoryFilter);
    if (file.isEmpty())
        return;
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcUi) << "field history not saved:" << file << f.errorString();
        return;
    }
    // The whole text is built first, so one comparison of byte counts tells whether it was written
    // in full. An entry "abc" takes 5 bytes with its CR LF.
    QByteArray bytes;
    for (int i = 0; i < HistoryListBox->count(); ++i)
        bytes += HistoryListBox->item(i)->text().toUtf8() + "\r\n";
    // QFile buffers its output, so an error such as a full disk may show only at the flush.
    if (f.write(bytes) != bytes.size() || !f.flush())
        qCWarning(lcUi) << "field history not saved whole:" << file << f.errorString();
}

void TFieldHistoryForm::OptionsLinkLabelClick()
{
    CurrentPrompter()->Popup(OptionsPopupMenu, QCursor::pos());
}

void TFieldHistoryForm::FormKeyUp(int Key)
{
    if (Key == Qt::Key_Escape) {
        Value.clear();
        reject();
    }
}

// Acts on the selected entry when a key is let go: Enter takes it, Delete removes it. Other keys,
// Escape among them, change nothing here.
void TFieldHistoryForm::HistoryListBoxKeyUp(int Key)
{
    QListWidgetItem *item = HistoryListBox->currentItem();
    if (!item || !item->isSelected())
        return;
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
        Value = item->text();
        accept();
    } else if (Key == Qt::Key_Delete) {
        const int row = HistoryListBox->row(item);
        // takeItem only detaches the item and hands over its ownership, hence the delete. The row
        // has to be read before, as the item has none afterwards.
        delete HistoryListBox->takeItem(row);
        Changed = true;
        if (HistoryListBox->count() == 0) {
            Value.clear();
            // An empty list offers nothing to choose, so the window closes; Changed is already set
            // and tells the caller of the deletion.
            reject();
            return;
        }
        // Keeps a current row so that Delete can be pressed again. Removing row 2 of three leaves
        // two entries, and the smaller of 2 and 1 moves to the new last row.
        HistoryListBox->setCurrentRow(qMin(row, HistoryListBox->count() - 1));
    }
}

bool TFieldHistoryForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == HistoryListBox && event->type() == QEvent::KeyRelease) {
        // A held key acts once, when it is let go: holding Delete removes one entry, not all.
        if (static_cast<QKeyEvent *>(event)->isAutoRepeat())
            return true;
        const int key = static_cast<QKeyEvent *>(event)->key();
        HistoryListBoxKeyUp(key);
        if (key == Qt::Key_Escape)
            FormKeyUp(key);
        return true;
    }
    if (watched == HistoryListBox && event->type() == QEvent::KeyPress) {
        // Enter and Escape act when released; the dialog must not end on the press.
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Delete and the arrow keys are not held back here: their presses go on to the list, which
        // needs them for moving about.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
            return true;
    }
    if (watched == CloseLabel || watched == OptionsLinkLabel) {
        auto *label = static_cast<QLabel *>(watched);
        switch (event->type()) {
        case QEvent::Enter:
            // Enter and Leave only recolour the label and then go on to the base filter; the mouse
            // release is consumed.
            SetTextColor(label, 0);
            break;
        case QEvent::Leave:
            SetTextColor(label, kLinkColor);
            break;
        case QEvent::MouseButtonRelease:
            if (!label->isEnabled())
                return true; // a disabled link opens nothing (the history's options need a right)
            if (watched == CloseLabel)
                CloseLabelClick();
            else
                OptionsLinkLabelClick();
            return true;
        default:
            break;
        }
    }
    return TzqDialog::eventFilter(watched, event);
}

} // namespace zq
