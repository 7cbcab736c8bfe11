/*
 * Keeps a tree of nodes in memory and shows modal dialogs and message boxes through Qt. A node is
 * owned by its parent's Children, or by m_top at the root, while Parent only points back; removing
 * a node therefore frees its whole subtree. Clear and Delete reset Selected before they free what
 * it may point to. The message-box function maps a neutral record to Qt's icons and buttons, and
 * the clicked button back to a modal result.
 */
#include "client/zqDovraViews.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

#include <algorithm>

namespace zq::dovra {

qint32 TzqAppTreeNode::Level() const
{
    // Counts the ancestors: a root node is 0, its child 1.
    qint32 level = 0;
    for (const TzqAppTreeNode *p = Parent; p; p = p->Parent)
        ++level;
    return level;
}

void TzqAppTree::Clear()
{
    Selected = nullptr;
    SelectedFocused = false;
    m_top.clear();
}

TzqAppTreeNode *TzqAppTree::Add(TzqAppTreeNode *Parent, const QString &Text)
{
    auto node = std::make_unique<TzqAppTreeNode>();
    node->Text = Text;
    node->Parent = Parent;
    auto &siblings = Parent ? Parent->Children : m_top;
    siblings.push_back(std::move(node));
    // The pointer stays good while siblings come and go, because the vector moves the owning
    // pointers and not the nodes; it ends when the node or an ancestor is deleted.
    return siblings.back().get();
}

void TzqAppTree::Delete(TzqAppTreeNode *Node)
{
    if (!Node)
        return;
    // Walks from the selection up to its root, so the selection is also dropped when it lies
    // anywhere below Node. This has to precede the erase, which frees those nodes.
    for (const TzqAppTreeNode *p = Selected; p; p = p->Parent)
        if (p == Node) {
            Selected = nullptr;
            SelectedFocused = false;
            break;
        }
    auto &siblings = Node->Parent ? Node->Parent->Children : m_top;
    siblings.erase(
        std::remove_if(siblings.begin(), siblings.end(),
                       [Node](const std::unique_ptr<TzqAppTreeNode> &n) { return n.get() == Node; }),
        siblings.end());
}

namespace {
// Depth first, a parent before its children: A with child A1, then B, gives A, A1, B.
void collect(const std::vector<std::unique_ptr<TzqAppTreeNode>> &nodes, QList<TzqAppTreeNode *> &out)
{
    for (const auto &n : nodes) {
        out.append(n.get());
        collect(n->Children, out);
    }
}
} // namespace

QList<TzqAppTreeNode *> TzqAppTree::Nodes() const
{
    QList<TzqAppTreeNode *> out;
    collect(m_top, out);
    return out;
}

qint32 TzqClientPrompter::ExecDialog(QDialog &Dialog)
{
    return Dialog.exec();
}

TzqModalResult ExecMessageBox(const TzqMessageBox &Box)
{
    QMessageBox box(Box.Owner.data());
    // Markup in Text is shown as typed; Qt's default would guess the format from the text.
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(Box.Caption);
    box.setText(Box.Text);
    switch (Box.Icon) {
    case TzqMessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case TzqMessageIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case TzqMessageIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case TzqMessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (Box.Buttons) {
    case TzqMessageButtons::OK:
        break;
    case TzqMessageButtons::OKCancel:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case TzqMessageButtons::YesNoCancel:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case TzqMessageButtons::YesNo:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case TzqMessageButtons::RetryCancel:
        buttons = QMessageBox::Retry | QMessageBox::Cancel;
        break;
    case TzqMessageButtons::OKHelp:
        buttons = QMessageBox::Ok | QMessageBox::Help;
        break;
    }
    box.setStandardButtons(buttons);
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
        return mrOk;
    case QMessageBox::Cancel:
        return mrCancel;
    case QMessageBox::Yes:
        return mrYes;
    case QMessageBox::No:
        return mrNo;
    case QMessageBox::Retry:
        return mrRetry;
    case QMessageBox::Help:
        return mrHelp;
    default:
        // Closed without a button (Escape on a box without Cancel).
        return mrNone;
    }
}

} // namespace zq::dovra
