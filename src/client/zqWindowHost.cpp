/*
 * Keeps the application tree as nodes owned through unique pointers, either by their parent or by
 * the top list. The raw pointers handed out stay valid while siblings are added and end with Clear
 * or with Delete of the node or an ancestor. Selected points into the same tree, so both removals
 * look after it.
 */
#include "client/zqWindowHost.h"

#include <algorithm>

namespace zq::dovra {

qint32 TzqAppTreeNode::Level() const
{
    qint32 level = 0;
    for (const TzqAppTreeNode *p = Parent; p; p = p->Parent)
        ++level;
    return level;
}

void TzqAppTree::Clear()
{
    // Reset together with the nodes, as Selected would otherwise point to a destroyed one.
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
    return siblings.back().get();
}

void TzqAppTree::Delete(TzqAppTreeNode *Node)
{
    if (!Node)
        return;
    // Walking up from the selection also finds it deep inside Node's subtree, which is destroyed
    // with Node.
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

} // namespace zq::dovra
