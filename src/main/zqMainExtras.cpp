#include "main/zqMainExtras.h"

#include "main/ExtraViewUnit.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/zqDocumentCommands.h"
#include "main/zqDocumentViewer.h"
#include "main/zqExtraCommands.h"
#include "main/zqHandOver.h"

#include "client/zqDovraHelper.h"
#include "main/zqCommandTable.h"
#include "platform/imagingkit/KitViewer.h"
#include "ui/zqTileList.h"

#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace zq::dovra;

namespace zq {

namespace {

// The hourly activity: five series over the hours 0 to 23 on a logarithmic scale.
class StatisticChartView : public QWidget
{
public:
    explicit StatisticChartView(QWidget *Parent) : QWidget(Parent) { setMinimumHeight(160); }
    QList<TzqStatisticSeries> Series;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const QRect area = rect().adjusted(30, 10, -120, -20);
        double top = 1;
        for (const TzqStatisticSeries &s : std::as_const(Series))
            for (double v : s.Points)
                top = std::max(top, v);
        const auto y = [&](double v) {
            return area.bottom() - int(std::log10(1 + v) / std::log10(1 + top) * area.height());
        };
        const QColor colors[] = {Qt::darkBlue, Qt::darkGreen, Qt::darkRed, Qt::darkMagenta, Qt::darkCyan};
        p.setPen(Qt::gray);
        p.drawRect(area);
        for (int h = 0; h < 24; h += 6)
            p.drawText(area.left() + h * area.width() / 23 - 5, area.bottom() + 15, QString::number(h));
        for (qsizetype i = 0; i < Series.size(); ++i) {
            p.setPen(QPen(colors[i % 5], 2));
            const QList<double> &points = Series.at(i).Points;
            for (qsizetype h = 1; h < points.size(); ++h)
                p.drawLine(area.left() + int((h - 1) * area.width() / 23), y(points.at(h - 1)),
                           area.left() + int(h * area.width() / 23), y(points.at(h)));
            p.drawText(area.right() + 8, area.top() + 15 + int(i) * 18, Series.at(i).Legend);
        }
    }
};

// The start screen's tiles of the favorites.
TzqTileList *tileList(const TMainForm &Window)
{
    return dynamic_cast<TzqTileList *>(Window.Control(QStringLiteral("AppTileList")));
}

void fillValueList(QTableWidget *List, const QList<TzqValueRow> &Rows)
{
    List->setRowCount(0);
    for (const TzqValueRow &r : Rows) {
        const int row = List->rowCount();
        List->insertRow(row);
        List->setItem(row, 0, new QTableWidgetItem(r.Name));
        List->setItem(row, 1, new QTableWidgetItem(r.Value));
    }
}

} // namespace

struct TzqMainExtras::Private
{
    Private(TMainForm &Window, TzqDovraTools &Core)
        : window(Window), core(Core), documents(Core), extras(Core), handOver(Core)
    {}
    TMainForm &window;
    TzqDovraTools &core;
    TzqDocumentCommands documents;
    TzqExtraCommands extras;
    TzqHandOver handOver;
    TzqStatusThread statusThread;
    TExtraViewForm *extraView = nullptr;
    QSystemTrayIcon *tray = nullptr;
};

TzqMainExtras::TzqMainExtras(TMainForm &Window, TzqDovraTools &Core)
    : QObject(&Window), d(std::make_unique<Private>(Window, Core))
{
    TMainForm *window = &Window;
    d->extraView = new TExtraViewForm(&Window);
    d->extraView->DovraTools = &Core;

    TzqDocumentCommands &doc = d->documents;
    doc.Hooks.DisableDesktop = [window] { window->DisableDesktop(); };
    doc.Hooks.EnableDesktop = [window] { window->EnableDesktop(); };
    doc.Hooks.ExtraViewInUse = [this] { return d->extraView->isVisible(); };
    doc.Hooks.HideExtraViewBackground = [this] { d->extraView->DocBackgroundPanel->hide(); };
    // The active viewer turns: the extra view's while it is in use, else the window's own. The pages
    // shown are those of the document in the window's viewer (the extra view shows its page), not the
    // list's.
    doc.Hooks.Rotate = [this, window](qint32 Code) {
        imagingkit::TGdPNetViewer *viewer =
            d->extraView->isVisible() ? d->extraView->GdViewer : window->Viewer();
        if (viewer)
            (void)viewer->Rotate(Code);
    };
    doc.Hooks.DisplayedPageCount = [window] { return window->Viewer() ? window->Viewer()->PageCount() : 0; };
    doc.Hooks.ChoosePrinter = [window]() -> QString {
        QPrinter printer;
        QPrintDialog dialog(&printer, window);
        return dialog.exec() == QDialog::Accepted ? printer.printerName() : QString();
    };

    TzqExtraCommands &ex = d->extras;
    ex.Hooks.SetButtonStates = [window] { window->SetButtonStates(); };
    ex.Hooks.DisableDesktop = [window] { window->DisableDesktop(); };
    ex.Hooks.EnableDesktop = [window] { window->EnableDesktop(); };
    ex.Hooks.InputQuery = [window](const QString &Label, QString &Text) {
        return window->InputQuery(QString(), Label, Text);
    };
    // Favorites open through the window's own opening, which shows what goes wrong.
    ex.Hooks.LoadApplication = [window](const QString &QueueId) {
        window->LoadApplication(QueueId, QString());
    };
    if (TzqTileList *tiles = tileList(Window)) {
        // A click on a tile opens its favorite; a click on its check box only marks it (the list
        // handles that itself).
        tiles->OnTileClick = [this, tiles](qint32 Index) {
            if (Index >= 0 && Index < tiles->Tiles.size())
                d->extras.LoadFavoriteMenuClick(tiles->Tiles.at(Index).Tag);
        };
    }
    Core.LoadFavorites();
    BuildFavoritesMenu();
    Window.ShowStatistics = [this](bool WithServer) { ShowStatistics(WithServer); };
    QObject::connect(Window.Action(TzqCommand::ExtraViewButton), &QAction::toggled, this, [this](bool Down) {
        if (!Down)
            d->extraView->close();
    });

    // The hand-over of a calling process, and the announcement of new documents.
    TzqHandOver &h = d->handOver;
    h.Hooks.SetButtonStates = [window] { window->SetButtonStates(); };
    h.Hooks.SetTabStates = [window] { window->SetTabStates(); };
    h.Hooks.ShowError = [this](const QString &Message) {
        (void)d->core.zqShowMessage(Message, QString(), mtError, TzqMsgDlgButtons{mbOK});
    };
    h.Hooks.ShowApp = [window] {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    };
    // The SAP work queue opens as the user would open it: by the window, which finds its name.
    h.Hooks.LoadApplication = [window](const QString &QueueId) {
        window->LoadApplication(QueueId, QString());
    };
    if (!h.Listen())
        qCWarning(lcMain) << "no hand-over socket: calling processes cannot reach this window";
    d->statusThread.ShowNewDocumentBalloon = [this](const QString &Text) {
        QMetaObject::invokeMethod(
            this, [this, Text] { ShowNewDocumentNotice(Text); }, Qt::QueuedConnection);
    };
    d->statusThread.Start();
}

// ---- The commands' handlers ----

void TzqMainExtras::guarded(const std::function<void()> &Command)
{
    // Commands that run on the window's desktop: a failure is logged, the buttons follow.
    try {
        Command();
    } catch (const rtl::Exception &e) {
        qCWarning(lcMain) << "command failed:" << e.Message;
    }
    d->window.SetButtonStates();
}

void TzqMainExtras::RotateRightButtonClick()
{
    guarded([this] { d->documents.RotateRightButtonClick(); });
}

void TzqMainExtras::RotateLeftButtonClick()
{
    guarded([this] { d->documents.RotateLeftButtonClick(); });
}

void TzqMainExtras::eMailButtonClick()
{
    guarded([this] { (void)d->documents.eMailButtonClick(); });
}

void TzqMainExtras::PrintButtonClick()
{
    guarded([this] { (void)d->documents.PrintButtonClick(); });
}

void TzqMainExtras::TrainingButtonClick()
{
    QAction *train = d->window.Action(TzqCommand::TrainingButton);
    train->setChecked(d->extras.TrainingButtonClick(train->isChecked()));
}

void TzqMainExtras::RemoveTrainingMenuItemClick()
{
    guarded([this] { d->extras.RemoveTrainingMenuItemClick(); });
}

void TzqMainExtras::AddToFavoritesMItemClick()
{
    guarded([this] {
        if (d->extras.AddToFavoritesMItemClick())
            BuildFavoritesMenu();
    });
}

void TzqMainExtras::CreateDesktopShortcutMItemClick()
{
    guarded([this] { (void)d->extras.CreateDesktopShortcutMItemClick(); });
}

void TzqMainExtras::ClearFavoritesMItemClick()
{
    guarded([this] {
        d->extras.ClearFavoritesMItemClick();
        BuildFavoritesMenu();
    });
}

void TzqMainExtras::RemoveSelectedFavoritesMItemClick()
{
    guarded([this] {
        d->extras.RemoveSelectedFavoritesMItemClick(CheckedFavorites());
        BuildFavoritesMenu();
    });
}

void TzqMainExtras::ExecuteDevScriptButtonClick()
{
    guarded([this] { d->extras.ExecuteDevScriptButtonClick(); });
}

void TzqMainExtras::TestButtonClick()
{
    guarded([this] { (void)d->extras.TestButtonClick(QFileDialog::getOpenFileNames(&d->window)); });
}

TzqMainExtras::~TzqMainExtras()
{
    d->statusThread.Terminate();
}

TExtraViewForm *TzqMainExtras::ExtraView() const
{
    return d->extraView;
}

TzqDocumentCommands &TzqMainExtras::DocumentCommands() const
{
    return d->documents;
}

TzqExtraCommands &TzqMainExtras::ExtraCommands() const
{
    return d->extras;
}

TzqHandOver &TzqMainExtras::HandOver() const
{
    return d->handOver;
}

void TzqMainExtras::BuildFavoritesMenu()
{
    QMenu *menu = d->window.Action(TzqCommand::FavoritesButton)->menu();
    QAction *options = d->window.Action(TzqCommand::FavoriteOptionsMItem);
    // "Options" and a separator stay; the favorites of the last build follow them.
    const QList<QAction *> items = menu->actions();
    for (QAction *item : items)
        if (item != options) {
            menu->removeAction(item);
            item->deleteLater();
        }
    menu->addSeparator();
    TzqTileList *tiles = tileList(d->window);
    if (tiles)
        tiles->Tiles.clear();
    for (const TzqFavoriteEntry &e : d->extras.BuildFavoritesMenu()) {
        const qint32 slot = e.Slot;
        QObject::connect(menu->addAction(e.Name), &QAction::triggered, this,
                         [this, slot] { d->extras.LoadFavoriteMenuClick(slot); });
        if (!tiles)
            continue;
        // The name at the top centre, the check box at the bottom right, the application's last
        // state as its picture, stretched with its proportions kept.
        TzqTile tile;
        tile.Tag = slot;
        tile.CheckBox = true;
        tile.Content.Text = QStringLiteral("<p align=center>%1</p>").arg(e.Name.toHtmlEscaped());
        tile.Content.KeepAspectRatio = true;
        tile.Content.ImageStretch = true;
        if (!e.Picture.isEmpty() && !tile.Content.Image.load(e.Picture))
            qCInfo(lcMain) << "favorite picture not read:" << e.Picture;
        tiles->Tiles.append(tile);
    }
    if (tiles)
        tiles->update();
}

QList<qint32> TzqMainExtras::CheckedFavorites() const
{
    QList<qint32> slots;
    if (const TzqTileList *tiles = tileList(d->window))
        for (const TzqTile &tile : tiles->Tiles)
            if (tile.Checked)
                slots.append(tile.Tag);
    return slots;
}

void TzqMainExtras::ShowStatistics(bool WithServer)
{
    auto *sheets = d->window.findChild<QTabWidget *>(QStringLiteral("StatisticPageControl"));
    auto *counters = d->window.findChild<QTableWidget *>(QStringLiteral("StatisticValListEditor"));
    auto *server = d->window.findChild<QTableWidget *>(QStringLiteral("ServerInfoValListEditor"));
    if (!sheets || !counters || !server) {
        qCWarning(lcMain) << "no statistics page to fill";
        return;
    }
    QWidget *session = sheets->widget(0);
    fillValueList(counters, d->extras.ShowStatistics());
    auto *chart =
        dynamic_cast<StatisticChartView *>(session->findChild<QWidget *>(QStringLiteral("StatisticChart")));
    if (!chart) {
        chart = new StatisticChartView(session);
        chart->setObjectName(QStringLiteral("StatisticChart"));
        session->layout()->addWidget(chart);
    }
    chart->Series = d->extras.StatisticSeries();
    chart->update();
    if (!WithServer)
        return;
    server->setRowCount(0);
    try {
        fillValueList(server, d->extras.FileFrameShowStatisticsItemItemSelect());
    } catch (const rtl::Exception &e) {
        (void)d->core.zqShowMessage(e.Message, QString(), mtError, TzqMsgDlgButtons{mbOK});
    }
}

void TzqMainExtras::ShowNewDocumentNotice(const QString &StatusMessage)
{
    if (!d->core.ActiveApplication.Options.NewDocumentNotification)
        return;
    const QString text = d->core.GetFormattedTag(QStringLiteral("STATUS_NEWDOCS")) +
                         QStringLiteral("\r\n\r\n") + StatusMessage;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!d->tray)
            d->tray = new QSystemTrayIcon(d->window.windowIcon(), this);
        d->tray->show();
        d->tray->showMessage(d->core.OEMInfos.LongProductName, text, QSystemTrayIcon::Information, 10000);
    } else if (QStatusBar *bar = d->window.statusBar()) {
        // No tray on this desktop: the notice stays in the window a while.
        bar->showMessage(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")), 10000);
    }
}

} // namespace zq
