/*
 * Copies one of the core's status items onto a column of the status bar. Each call overwrites the
 * column's visibility, text, image and progress, so the caller passes a complete item. Without a
 * bar nothing happens; a column out of range is only logged.
 */
#include "main/zqStatusBarAdapter.h"

#include "main/Logging.h"
#include "ui/zqStatusbar.h"

using namespace zq::dovra;

namespace zq {

void TzqStatusBarAdapter::SetItem(qint32 Column, const TzqStatusItem &Item)
{
    if (!m_bar)
        return;
    TzqStatusBarItems &items = m_bar->Items();
    if (Column < 0 || Column >= items.Count()) {
        qCWarning(lcMain) << "status bar has no column" << Column;
        return;
    }
    TzqStatusbarItem *item = items[Column];
    item->SetVisible(Item.Visible);
    item->SetText(Item.Text);
    item->SetImageIndex(Item.ImageIndex);
    item->SetShowImage(Item.ImageVisible);
    item->SetProgress(Item.Progress);
    item->SetShowProgress(Item.ProgressVisible);
    m_bar->Invalidate();
}

void TzqStatusBarAdapter::Repaint()
{
    if (m_bar)
        m_bar->repaint();
}

} // namespace zq
