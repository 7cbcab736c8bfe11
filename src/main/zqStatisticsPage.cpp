/*
 * Fills the statistics page with the session's counters, an hourly line chart and, on request, the
 * server's status. The widgets are looked up by object name on each call, and nothing is filled
 * unless all three are found. The chart is created on the first call and afterwards only gets new
 * series, which its paint handler scales to the largest value.
 */
#include "main/zqStatisticsPage.h"

#include "main/Logging.h"
#include "main/MainUnit.h"
#include "main/zqExtraCommands.h"

#include "client/zqDovraHelper.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLayout>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>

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
        // The margins leave room for the legends on the right and the hour labels below.
        const QRect area = rect().adjusted(30, 10, -120, -20);
        // Starting at 1 keeps log10(1 + top) above zero, so y has a valid divisor even when the
        // series are empty or all zero.
        double top = 1;
        for (const TzqStatisticSeries &s : std::as_const(Series))
            for (double v : s.Points)
                top = std::max(top, v);
        // With top at 99, a value of 9 gives 1 / 2 and lands halfway up the area; 0 lies on its
        // bottom line.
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
            // Each step joins a point to the one before it, so a series with fewer than two points
            // shows only its legend. Dividing by 23 puts hour 23 on the right edge.
            for (qsizetype h = 1; h < points.size(); ++h)
                p.drawLine(area.left() + int((h - 1) * area.width() / 23), y(points.at(h - 1)),
                           area.left() + int(h * area.width() / 23), y(points.at(h)));
            p.drawText(area.right() + 8, area.top() + 15 + int(i) * 18, Series.at(i).Legend);
        }
    }
};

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

TzqStatisticsPage::TzqStatisticsPage(TMainForm &Window, TzqExtraCommands &Extras, TzqDovraTools &Core)
    : m_window(Window), m_extras(Extras), m_core(Core)
{}

void TzqStatisticsPage::ShowStatistics(bool WithServer)
{
    auto *sheets = m_window.findChild<QTabWidget *>(QStringLiteral("StatisticPageControl"));
    auto *counters = m_window.findChild<QTableWidget *>(QStringLiteral("StatisticValListEditor"));
    auto *server = m_window.findChild<QTableWidget *>(QStringLiteral("ServerInfoValListEditor"));
    if (!sheets || !counters || !server) {
        qCWarning(lcMain) << "no statistics page to fill";
        return;
    }
    QWidget *session = sheets->widget(0);
    fillValueList(counters, m_extras.ShowStatistics());
    // Found again by the name set at its creation, so a later call does not add a second chart.
    auto *chart =
        dynamic_cast<StatisticChartView *>(session->findChild<QWidget *>(QStringLiteral("StatisticChart")));
    if (!chart) {
        chart = new StatisticChartView(session);
        chart->setObjectName(QStringLiteral("StatisticChart"));
        session->layout()->addWidget(chart);
    }
    chart->Series = m_extras.StatisticSeries();
    chart->update();
    if (!WithServer)
        return;
    // Emptied before the query, so that a failure leaves no rows of an earlier status behind the
    // message.
    server->setRowCount(0);
    try {
        fillValueList(server, m_extras.FileFrameShowStatisticsItemItemSelect());
    } catch (const rtl::Exception &e) {
        (void)m_core.zqShowMessage(e.Message, QString(), mtError, TzqMsgDlgButtons{mbOK});
    }
}

} // namespace zq
