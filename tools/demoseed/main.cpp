// A demo application for the local queue server, for trying the workstation out.
//
//   zq_demoseed configure --database <connection string> --blob-folder <folder>
//       writes the application "DOVRA/Demo Invoices" with its header and table field schemes
//       into the configuration tree of the server's database
//   zq_demoseed processing-queue --database <connection string> --system-folder <folder>
//       names that database as the installation's processing queue (the data link in the system
//       folder) and makes the queue's tables there, so that released documents land in it
//   zq_demoseed upload --server <url> --user <name> [--pages 8] [--work-folder <folder>]
//       logs on (the password is the first line of standard input), draws sample invoice pages
//       and puts them on the application's stack
//
// A development tool: it writes what a server's administrator would set up by hand.

#include "platform/db/Database.h"
#include "platform/rtl/Exceptions.h"
#include "queue/zqQueueManager.h"
#include "services/zqConfigManager.h"
#include "yonx/zqYonxClientTools.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtSql/QSqlDatabase>

#include <iostream>
#include <string>

namespace zq::demo {

namespace {

const QString kQueue = QStringLiteral("DOVRA/Demo Invoices");
const QString kQueueId = QStringLiteral("d0d0a11ce0000000000000000000d0d0");
const QString kYonx = QStringLiteral("/talvo/Software/talvo yonx daemon");

struct Field
{
    const char *Name;
    const char *Alias;
    QList<std::pair<const char *, rtl::Variant>> Properties;
};

void set(TzqConfigManager &cfg, const QString &node, const QString &name, const rtl::Variant &value)
{
    if (!cfg.SetConfigValue(node, name, value))
        throw rtl::Exception(QStringLiteral("configuration not written: ") + node + u' ' + name +
                             QStringLiteral(": ") + cfg.Message);
}

void scheme(TzqConfigManager &cfg, const QString &name, const QString &subject, const QList<Field> &fields)
{
    const QString node = QStringLiteral("/talvo/Schemes/Fields/") + name;
    QStringList names;
    for (const Field &f : fields)
        names << QString::fromLatin1(f.Name);
    set(cfg, node, QStringLiteral("Fields"), rtl::Variant(names.join(u',')));
    if (!subject.isEmpty())
        set(cfg, node, QStringLiteral("SubjectFields"), rtl::Variant(subject));
    for (const Field &f : fields) {
        const QString fieldNode = node + u'/' + QString::fromLatin1(f.Name);
        set(cfg, fieldNode, QStringLiteral("TechnicalName"),
            rtl::Variant(QString::fromLatin1(f.Name).toUpper()));
        set(cfg, fieldNode, QStringLiteral("DefaultAlias"), rtl::Variant(QString::fromLatin1(f.Alias)));
        for (const auto &[property, value] : f.Properties)
            set(cfg, fieldNode, QString::fromLatin1(property), value);
    }
}

int configure(const QString &cs, const QString &blobFolder)
{
    TzqConfigManager cfg(false, cs, QStringLiteral("zq_configuration"));
    cfg.CacheCheckTime = 0;
    if (!QDir().mkpath(blobFolder))
        throw rtl::Exception(QStringLiteral("blob folder not made: ") + blobFolder);
    set(cfg, kYonx + QStringLiteral("/Basics"), QStringLiteral("BlobPath"),
        rtl::Variant(QDir(blobFolder).absolutePath() + u'/'));
    const QString queue = kYonx + QStringLiteral("/Queues/") + kQueue;
    set(cfg, queue, QStringLiteral("Id"), rtl::Variant(kQueueId));
    set(cfg, queue, QStringLiteral("Active"), rtl::Variant(true));
    set(cfg, queue, QStringLiteral("Description"),
        rtl::Variant(QStringLiteral("Incoming supplier invoices of the demo company.")));
    set(cfg, queue, QStringLiteral("HeaderFieldScheme"), rtl::Variant(QStringLiteral("Demo Invoice")));
    set(cfg, queue, QStringLiteral("TableFieldScheme"), rtl::Variant(QStringLiteral("Demo Items")));
    // A binding's subject: its number and supplier, named by their technical names.
    scheme(cfg, QStringLiteral("Demo Invoice"), QStringLiteral("NUMBER,SUPPLIER"),
           {{"Supplier", "Supplier", {{"Mandatory", rtl::Variant(true)}}},
            {"Number", "Invoice number", {{"Mandatory", rtl::Variant(true)}}},
            {"Date", "Invoice date", {{"FieldType", rtl::Variant(qint32(zqSFT_Datebox))}}},
            {"OrderNo", "Order number", {{"Numeric", rtl::Variant(true)}}},
            {"Amount", "Total amount", {{"EnhancedFieldType", rtl::Variant(QStringLiteral("Currency"))}}}});
    scheme(cfg, QStringLiteral("Demo Items"), QString(),
           {{"Item", "Item", {}},
            {"Quantity", "Quantity", {{"Numeric", rtl::Variant(true)}}},
            {"Price", "Unit price", {{"EnhancedFieldType", rtl::Variant(QStringLiteral("Currency"))}}}});
    std::cout << "demo application configured\n";
    return 0;
}

int processingQueue(const QString &cs, const QString &systemFolder)
{
    const QString cfg = QDir(systemFolder).filePath(QStringLiteral("cfg"));
    if (!QDir().mkpath(cfg))
        throw rtl::Exception(QStringLiteral("system folder not made: ") + cfg);
    // The data link as the installation keeps it: UTF-16 with its byte-order mark.
    const QString link =
        QStringLiteral("[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n") + cs +
        QStringLiteral("\r\n");
    QFile udl(QDir(cfg).filePath(QStringLiteral("zqsyscfg.udl")));
    if (!udl.open(QIODevice::WriteOnly | QIODevice::Truncate) || udl.write("\xff\xfe", 2) != 2 ||
        udl.write(reinterpret_cast<const char *>(link.utf16()), link.size() * 2) != link.size() * 2 ||
        !udl.flush())
        throw rtl::Exception(QStringLiteral("data link not written: ") + udl.fileName());
    udl.close();
    db::Connection connection(cs);
    connection.Open();
    TzqQueueManager::CreateTables(connection);
    std::cout << "processing queue ready\n";
    return 0;
}

// One invoice page at 150 dpi; Index varies supplier, number and items.
QImage invoicePage(qint32 index)
{
    static const char *const suppliers[] = {"Northwind Paper Supply", "Blue Harbour Logistics",
                                            "Kestrel Office Furniture", "Meridian Print Services"};
    static const char *const items[] = {"Copy paper A4, 80 g",   "Toner cartridge, black", "Archive box",
                                        "Delivery and handling", "Desk organiser",         "Binder, 50 mm"};
    QImage page(1240, 1754, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    const QString supplier = QString::fromLatin1(suppliers[index % 4]);
    QFont big(QStringLiteral("DejaVu Sans"), 28, QFont::Bold);
    QFont normal(QStringLiteral("DejaVu Sans"), 11);
    QFont bold(QStringLiteral("DejaVu Sans"), 11, QFont::Bold);
    p.setFont(big);
    p.drawText(110, 180, supplier);
    p.setFont(normal);
    p.drawText(110, 220,
               QStringLiteral("%1 Harbour Road, 2040%2 Port Ellis").arg(12 + index).arg(index % 10));
    p.fillRect(110, 250, 1020, 4, QColor(60, 60, 60));
    p.setFont(big);
    p.drawText(110, 380, QStringLiteral("INVOICE"));
    p.setFont(normal);
    const QDate date = QDate(2026, 11, 2).addDays(index * 3);
    const QString number = QStringLiteral("INV-%1").arg(26000 + index * 17);
    const QList<std::pair<QString, QString>> head = {
        {QStringLiteral("Invoice number"), number},
        {QStringLiteral("Invoice date"), date.toString(Qt::ISODate)},
        {QStringLiteral("Order number"), QString::number(4500 + index)},
        {QStringLiteral("Customer"), QStringLiteral("Demo Company Ltd.")}};
    qint32 y = 450;
    for (const auto &[label, value] : head) {
        p.setFont(bold);
        p.drawText(110, y, label);
        p.setFont(normal);
        p.drawText(420, y, value);
        y += 38;
    }
    y += 40;
    p.fillRect(110, y, 1020, 44, QColor(225, 225, 225));
    p.setFont(bold);
    p.drawText(130, y + 30, QStringLiteral("Item"));
    p.drawText(700, y + 30, QStringLiteral("Quantity"));
    p.drawText(880, y + 30, QStringLiteral("Unit price"));
    y += 80;
    p.setFont(normal);
    qint64 totalCents = 0;
    const qint32 lines = 2 + index % 4;
    for (qint32 i = 0; i < lines; ++i) {
        const qint32 quantity = 1 + (index + i * 3) % 9;
        const qint64 cents = 250 + ((index * 7 + i * 13) % 40) * 125;
        totalCents += quantity * cents;
        p.drawText(130, y, QString::fromLatin1(items[(index + i) % 6]));
        p.drawText(700, y, QString::number(quantity));
        p.drawText(880, y,
                   QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0')));
        p.fillRect(110, y + 16, 1020, 1, QColor(200, 200, 200));
        y += 52;
    }
    y += 30;
    p.setFont(bold);
    p.drawText(700, y, QStringLiteral("Total"));
    p.drawText(
        880, y,
        QStringLiteral("%1.%2 EUR").arg(totalCents / 100).arg(totalCents % 100, 2, 10, QLatin1Char('0')));
    p.setFont(normal);
    p.drawText(110, 1640, QStringLiteral("Payable within 30 days. Thank you for your order."));
    return page;
}

// A two-page delivery note as PDF, so the demo holds a multi-page document too.
void deliveryNote(const QString &file)
{
    QPdfWriter pdf(file);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(150);
    QPainter p(&pdf);
    for (qint32 page = 0; page < 2; ++page) {
        if (page > 0)
            pdf.newPage();
        p.drawImage(0, 0, invoicePage(40 + page));
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 24, QFont::Bold));
        p.drawText(700, 380, QStringLiteral("DELIVERY NOTE %1/2").arg(page + 1));
    }
}

int upload(const QString &server, const QString &user, qint32 pages, const QString &workFolder)
{
    std::string line;
    std::getline(std::cin, line);
    TzqYonxClientTools client(server);
    client.UserName = user;
    client.Password = QString::fromStdString(line);
    client.AppDataPath = workFolder;
    if (!client.CreateSession())
        throw rtl::Exception(QStringLiteral("log-on failed: ") + client.Message);
    const QString queue = QStringLiteral("/YONX/") + kQueue;
    client.GetBasics();
    client.GetQueues("Dovra", false);
    if (!client.RegisterApplicationSession(queue, QString()))
        throw rtl::Exception(QStringLiteral("application session refused: ") + client.Message);
    for (qint32 i = 0; i < pages; ++i) {
        const QString file =
            QDir(workFolder).filePath(QStringLiteral("invoice-%1.png").arg(i + 1, 2, 10, QLatin1Char('0')));
        if (!invoicePage(i).save(file, "PNG"))
            throw rtl::Exception(QStringLiteral("page not written: ") + file);
        client.UploadBlob(file, QString(), queue, TIdType(), TIdType(), i, false, false);
    }
    const QString note = QDir(workFolder).filePath(QStringLiteral("delivery-note.pdf"));
    deliveryNote(note);
    client.UploadBlob(note, QString(), queue, TIdType(), TIdType(), pages, false, false);
    (void)client.CloseSession(); // the session ends with its time-out otherwise
    std::cout << pages + 1 << " sample pages on the stack\n";
    return 0;
}

} // namespace

} // namespace zq::demo

int main(int argc, char *argv[])
{
    using namespace zq;
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("demo application for the local queue server"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("configure or upload"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("connection string"),
                                      QStringLiteral("cs"));
    const QCommandLineOption blobs(QStringLiteral("blob-folder"), QStringLiteral("the server's blob folder"),
                                   QStringLiteral("folder"));
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("queue-server address"),
                                    QStringLiteral("url"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("user name"),
                                  QStringLiteral("name"));
    const QCommandLineOption pages(QStringLiteral("pages"), QStringLiteral("number of sample pages"),
                                   QStringLiteral("n"), QStringLiteral("8"));
    const QCommandLineOption work(QStringLiteral("work-folder"), QStringLiteral("folder for the drawn pages"),
                                  QStringLiteral("folder"));
    const QCommandLineOption system(QStringLiteral("system-folder"),
                                    QStringLiteral("the installation's folder"), QStringLiteral("folder"));
    parser.addOptions({database, blobs, server, user, pages, work, system});
    parser.process(app);
    const QString command = parser.positionalArguments().value(0);
    try {
        if (command == u"configure" && parser.isSet(database) && parser.isSet(blobs))
            return demo::configure(parser.value(database), parser.value(blobs));
        if (command == u"processing-queue" && parser.isSet(database) && parser.isSet(system))
            return demo::processingQueue(parser.value(database), parser.value(system));
        if (command == u"upload" && parser.isSet(server) && parser.isSet(user)) {
            QTemporaryDir temp;
            const QString folder = parser.isSet(work) ? parser.value(work) : temp.path();
            if (!QDir().mkpath(folder))
                throw rtl::Exception(QStringLiteral("work folder not made: ") + folder);
            return demo::upload(parser.value(server), parser.value(user), parser.value(pages).toInt(),
                                folder);
        }
    } catch (const rtl::Exception &e) {
        std::cerr << e.Message.toStdString() << '\n';
        return 1;
    }
    parser.showHelp(2);
}
