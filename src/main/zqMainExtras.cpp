#include "main/zqMainExtras.h"

#include "main/ExtraViewUnit.h"
#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/zqDocumentCommands.h"
#include "main/zqExtraCommands.h"
#include "main/zqHandOver.h"

#include "client/zqDovraHelper.h"
#include "platform/imagingkit/KitViewer.h"
#include "ui/FileFrameUnit.h"

#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QInputDialog>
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

QTableWidget *valueList(QWidget *Sheet, const QString &Name)
{
    if (auto *list = Sheet->findChild<QTableWidget *>(Name))
        return list;
    auto *list = new QTableWidget(0, 2, Sheet);
    list->setObjectName(Name);
    list->horizontalHeader()->setStretchLastSection(true);
    list->verticalHeader()->hide();
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (!Sheet->layout())
        new QVBoxLayout(Sheet);
    Sheet->layout()->addWidget(list);
    return list;
}

// The window's file frame; the frame class has no meta-object of its own, so it is found by its C++ type.
TFileFrame *fileFrameOf(const QWidget &Window)
{
    for (QWidget *w : Window.findChildren<QWidget *>())
        if (auto *frame = dynamic_cast<TFileFrame *>(w))
            return frame;
    return nullptr;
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

    // Commands that run on the window's desktop.
    const auto guarded = [window](const std::function<void()> &Command) {
        try {
            Command();
        } catch (const rtl::Exception &e) {
            qCWarning(lcMain) << "command failed:" << e.Message;
        }
        window->SetButtonStates();
    };
    TzqDocumentCommands &doc = d->documents;
    doc.DisableDesktop = [window] { window->DisableDesktop(); };
    doc.EnableDesktop = [window] { window->EnableDesktop(); };
    doc.Viewer.ExtraViewInUse = [this] { return d->extraView->isVisible(); };
    doc.Viewer.HideExtraViewBackground = [this] { d->extraView->DocBackgroundPanel->hide(); };
    doc.Viewer.Rotate = [this](qint32 Code) {
        if (d->extraView->isVisible())
            (void)d->extraView->GdViewer->Rotate(Code);
    };
    doc.Viewer.DisplayedPageCount = [this] { return qMax(1, d->core.ActiveApplication.View.PageCount); };
    doc.ChoosePrinter = [window]() -> QString {
        QPrinter printer;
        QPrintDialog dialog(&printer, window);
        return dialog.exec() == QDialog::Accepted ? printer.printerName() : QString();
    };
    const auto bind = [&](const char *Name, std::function<void()> Command) {
        if (Window.Action(QLatin1String(Name)))
            Window.bindCommand(Name, [guarded, Command] { guarded(Command); });
    };
    bind("RotateRightButton", [this] { d->documents.RotateRightButtonClick(); });
    bind("RotateLeftButton", [this] { d->documents.RotateLeftButtonClick(); });
    bind("eMailButton", [this] { (void)d->documents.eMailButtonClick(); });
    bind("PrintButton", [this] { (void)d->documents.PrintButtonClick(); });

    TzqExtraCommands &ex = d->extras;
    ex.SetButtonStates = [window] { window->SetButtonStates(); };
    ex.DisableDesktop = [window] { window->DisableDesktop(); };
    ex.EnableDesktop = [window] { window->EnableDesktop(); };
    ex.InputQuery = [window](const QString &Label, QString &Text) {
        bool ok = false;
        const QString answer = QInputDialog::getText(window, QString(), Label, QLineEdit::Normal, Text, &ok);
        if (ok)
            Text = answer;
        return ok;
    };
    if (QAction *train = Window.Action(QStringLiteral("TrainingButton")))
        Window.bindCommand("TrainingButton", [this, train] {
            train->setChecked(d->extras.TrainingButtonClick(train->isChecked()));
        });
    bind("RemoveTrainingMenuItem", [this] { d->extras.RemoveTrainingMenuItemClick(); });
    ex.LoadApplication = [this](const QString &QueueId) {
        d->core.LoadApplication(QueueId, QString(), true);
    };
    Core.LoadFavorites();
    BuildFavoritesMenu();
    if (TFileFrame *frame = fileFrameOf(Window)) {
        auto previous = frame->OnPagerItemSelect;
        frame->OnPagerItemSelect = [this, frame, previous](const QString &Caption, QWidget *Page) {
            if (previous)
                previous(Caption, Page);
            if (Page == frame->StatisticPolyPage)
                ShowStatistics(true);
        };
    }
    bind("ExecuteDevScriptButton", [this] { d->extras.ExecuteDevScriptButtonClick(); });
    bind("TestButton",
         [this, window] { (void)d->extras.TestButtonClick(QFileDialog::getOpenFileNames(window)); });
    if (QAction *extraView = Window.Action(QStringLiteral("ExtraViewButton")))
        QObject::connect(extraView, &QAction::toggled, this, [this](bool Down) {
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
    h.Hooks.LoadApplication = [this](const QString &QueueId) {
        d->core.LoadApplication(QueueId, QString(), true);
    };
    if (!h.Listen())
        qCWarning(lcMain) << "no hand-over socket: calling processes cannot reach this window";
    d->statusThread.ShowNewDocumentBalloon = [this](const QString &Text) {
        QMetaObject::invokeMethod(
            this, [this, Text] { ShowNewDocumentNotice(Text); }, Qt::QueuedConnection);
    };
    d->statusThread.Start();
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
    QAction *favorites = d->window.Action(QStringLiteral("FavoritesButton"));
    QMenu *menu = favorites ? favorites->menu() : nullptr;
    QAction *options = d->window.Action(QStringLiteral("FavoriteOptionsMItem"));
    if (!menu || !options)
        return;
    if (!options->menu()) {
        auto *sub = new QMenu(menu);
        const auto add = [&](const QString &Caption, const std::function<void()> &Command) {
            QAction *item = sub->addAction(Caption);
            QObject::connect(item, &QAction::triggered, this, [this, Command] {
                Command();
                d->window.SetButtonStates();
            });
            return item;
        };
        QAction *addItem = add(QStringLiteral("Add to favorites"), [this] {
            if (d->extras.AddToFavoritesMItemClick())
                BuildFavoritesMenu();
        });
        addItem->setObjectName(QStringLiteral("AddToFavoritesMItem"));
        QAction *linkItem = add(QStringLiteral("Create desktop shortcut"),
                                [this] { (void)d->extras.CreateDesktopShortcutMItemClick(); });
        linkItem->setObjectName(QStringLiteral("CreateDesktopShortcutMItem"));
        // Both wait for an application to open, as after closing one.
        addItem->setEnabled(false);
        linkItem->setEnabled(false);
        add(QStringLiteral("Clear favorites"), [this] {
            d->extras.ClearFavoritesMItemClick();
            BuildFavoritesMenu();
        });
        options->setMenu(sub);
        menu->addSeparator();
    }
    // Everything after "Options" and the separator is the favorites of the last build.
    const QList<QAction *> items = menu->actions();
    for (qsizetype i = 2; i < items.size(); ++i) {
        menu->removeAction(items.at(i));
        items.at(i)->deleteLater();
    }
    for (const TzqFavoriteEntry &e : d->extras.BuildFavoritesMenu()) {
        const qint32 slot = e.Slot;
        QObject::connect(menu->addAction(e.Name), &QAction::triggered, this,
                         [this, slot] { d->extras.LoadFavoriteMenuClick(slot); });
    }
}

void TzqMainExtras::ShowStatistics(bool WithServer)
{
    TFileFrame *frame = fileFrameOf(d->window);
    if (!frame || !frame->StatisticPageControl || frame->StatisticPageControl->count() < 2)
        return;
    QWidget *session = frame->StatisticPageControl->widget(0);
    fillValueList(valueList(session, QStringLiteral("StatisticValListEditor")), d->extras.ShowStatistics());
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
    QTableWidget *server =
        valueList(frame->StatisticPageControl->widget(1), QStringLiteral("ServerInfoValListEditor"));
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
