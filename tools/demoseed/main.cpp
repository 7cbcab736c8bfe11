// The demo applications for the local queue server, for trying the workstation out.
//
//   zq_demoseed configure --database <connection string> --blob-folder <folder>
//       writes into the configuration tree of the server's database: "DOVRA/Demo Invoices" with its
//       header and table field schemes and an add-in button ("Put aside", Alt+F8), "KESTROV/Demo
//       Receipts", where receipts come as bindings to check, with training on (the Train button of
//       its Bindings page), and "DOVRA/Demo Batches", which works in stacks
//   zq_demoseed processing-queue --database <connection string> --system-folder <folder>
//       names that database as the installation's processing queue (the data link in the system
//       folder) and makes the queue's tables there, so that released documents land in it
//   zq_demoseed upload --server <url> --user <name> [--pages 8] [--work-folder <folder>]
//                      [--only invoices|receipts]
//       logs on (the password is the first line of standard input), draws sample invoice pages
//       and puts them on the stack of "Demo Invoices", and draws receipts and hands each to "Demo
//       Receipts" as a binding with the values read from it
//
// A development tool: it writes what a server's administrator would set up by hand.

#include "platform/db/Database.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"
#include "queue/zqQueueManager.h"
#include "services/zqConfigManager.h"
#include "system/zqSystemStartup.h"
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
const QString kReceipts = QStringLiteral("KESTROV/Demo Receipts");
const QString kReceiptsId = QStringLiteral("d0d0a11ce0000000000000000000d0d3");
// Where the receipts were pages of a stack, in demos made before they came as bindings.
const QString kStackReceipts = QStringLiteral("DOVRA/Demo Receipts");
const QString kBatches = QStringLiteral("DOVRA/Demo Batches");
const QString kBatchesId = QStringLiteral("d0d0a11ce0000000000000000000d0d2");
const QString kReceiptsProject = QStringLiteral("/Demo Receipts");
const QString kReceiptsProjectId = QStringLiteral("d0d0a11ce0000000000000000000f0f1");
const QString kYonx = QStringLiteral("/talvo/Software/talvo yonx daemon");
// The add-in's script puts the selected stack pages aside on the reserve (6 is the state "on
// hold") and selects the first page left, as "On hold" does.
const char *const kPutAsideScript =
    "var\r\n"
    "  Pages: Variant;\r\n"
    "begin\r\n"
    "  Pages := zqApplication.GetBlobList(zqWS_Stack, True, '');\r\n"
    "  zqApplication.ChangeBlobs(Pages, 6, '');\r\n"
    "  Pages := zqApplication.GetBlobList(zqWS_Stack, False, '');\r\n"
    "  if VarArrayHighBound(Pages, 1) >= VarArrayLowBound(Pages, 1) then\r\n"
    "    zqApplication.SelectBlob(Pages[VarArrayLowBound(Pages, 1)], True);\r\n"
    "end.\r\n";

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

// An active queue with its id, description and field schemes; Extra adds its own properties.
void queue(TzqConfigManager &cfg, const QString &name, const QString &id, const QString &description,
           const QString &header, const QString &table,
           const QList<std::pair<const char *, rtl::Variant>> &extra)
{
    const QString node = kYonx + QStringLiteral("/Queues/") + name;
    set(cfg, node, QStringLiteral("Id"), rtl::Variant(id));
    set(cfg, node, QStringLiteral("Active"), rtl::Variant(true));
    set(cfg, node, QStringLiteral("Description"), rtl::Variant(description));
    set(cfg, node, QStringLiteral("HeaderFieldScheme"), rtl::Variant(header));
    if (!table.isEmpty())
        set(cfg, node, QStringLiteral("TableFieldScheme"), rtl::Variant(table));
    for (const auto &[property, value] : extra)
        set(cfg, node, QString::fromLatin1(property), value);
}

int configure(const QString &cs, const QString &blobFolder)
{
    TzqConfigManager cfg(false, cs, QStringLiteral("zq_configuration"));
    cfg.CacheCheckTime = 0;
    if (!QDir().mkpath(blobFolder))
        throw rtl::Exception(QStringLiteral("blob folder not made: ") + blobFolder);
    set(cfg, kYonx + QStringLiteral("/Basics"), QStringLiteral("BlobPath"),
        rtl::Variant(QDir(blobFolder).absolutePath() + u'/'));
    const QString putAside = QStringLiteral("/Demo/Put aside");
    queue(cfg, kQueue, kQueueId, QStringLiteral("Incoming supplier invoices of the demo company."),
          QStringLiteral("Demo Invoice"), QStringLiteral("Demo Items"),
          {{"Addin0 Caption", rtl::Variant(QStringLiteral("Put aside"))},
           {"Addin0 Script", rtl::Variant(putAside)},
           {"Addin0 Position", rtl::Variant(QStringLiteral("S"))},
           {"Addin0 Shortcut", rtl::Variant(qint32(8))}});
    set(cfg, QStringLiteral("/talvo/Scripts/Addins") + putAside, QStringLiteral("Script"),
        rtl::Variant(QString::fromLatin1(kPutAsideScript)));
    // Receipts are checked as bindings: a validation application. Training keeps its samples for
    // the extraction project the application names, keyed by the merchant.
    const QString stackReceipts = kYonx + QStringLiteral("/Queues/") + kStackReceipts;
    cfg.BackupChanges = false; // a demo's configuration has no installation to keep backups in
    if (cfg.NodeExists(stackReceipts, false) && !cfg.DeleteConfigTree(stackReceipts))
        throw rtl::Exception(QStringLiteral("configuration not removed: ") + stackReceipts +
                             QStringLiteral(": ") + cfg.Message);
    queue(cfg, kReceipts, kReceiptsId, QStringLiteral("Expense receipts of the demo company's staff."),
          QStringLiteral("Demo Receipt"), QString(),
          {{"TrainingAvailable", rtl::Variant(true)},
           {"TrainingFelgarProject", rtl::Variant(kReceiptsProject)}});
    set(cfg, QStringLiteral("/talvo/Software/talvo Felgar/Projects") + kReceiptsProject, QStringLiteral("Id"),
        rtl::Variant(kReceiptsProjectId));
    queue(cfg, kBatches, kBatchesId,
          QStringLiteral(
              "Invoice batches of the demo company, each scanned and checked as a stack of its own."),
          QStringLiteral("Demo Invoice"), QStringLiteral("Demo Items"),
          {{"StackProcessing", rtl::Variant(true)}});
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
    scheme(cfg, QStringLiteral("Demo Receipt"), QStringLiteral("MERCHANT"),
           {{"Merchant",
             "Merchant",
             {{"Mandatory", rtl::Variant(true)}, {"TrainingKeyField", rtl::Variant(true)}}},
            {"Date",
             "Receipt date",
             {{"FieldType", rtl::Variant(qint32(zqSFT_Datebox))}, {"Trainable", rtl::Variant(true)}}},
            {"Total",
             "Total",
             {{"EnhancedFieldType", rtl::Variant(QStringLiteral("Currency"))},
              {"Trainable", rtl::Variant(true)}}}});
    std::cout << "demo applications configured\n";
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

// What a till receipt says; Index varies it.
struct Receipt
{
    QString Merchant;
    QDate Date;
    qint64 Cents = 0;
};

Receipt receipt(qint32 index)
{
    static const char *const merchants[] = {"Harbour Cafe", "City Taxi", "Station Bookshop"};
    return {QString::fromLatin1(merchants[index % 3]), QDate(2026, 11, 3).addDays(index * 5),
            480 + index * 1375};
}

// A page written as the PNG file that is uploaded.
void savePage(const QImage &page, const QString &file)
{
    if (!page.save(file, "PNG"))
        throw rtl::Exception(QStringLiteral("page not written: ") + file);
}

// A till receipt at 150 dpi.
QImage receiptPage(const Receipt &r)
{
    QImage page(600, 900, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 18, QFont::Bold));
    p.drawText(QRect(0, 60, 600, 60), Qt::AlignCenter, r.Merchant);
    p.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 11));
    p.drawText(60, 200, r.Date.toString(Qt::ISODate));
    p.drawText(
        60, 700,
        QStringLiteral("TOTAL  EUR %1.%2").arg(r.Cents / 100).arg(r.Cents % 100, 2, 10, QLatin1Char('0')));
    return page;
}

// A receipt as recognition hands it to the validation application: a binding of its page with the
// values read from it, sent as a document file as the workstation's Import sends one.
void putReceipt(TzqYonxClientTools &client, const QString &queue, const QDir &folder, qint32 index)
{
    const Receipt r = receipt(index);
    const QString name = QStringLiteral("receipt-%1").arg(index + 1);
    const QString page = folder.filePath(name + QStringLiteral(".png"));
    savePage(receiptPage(r), page);
    TDocumentQueueRecord document;
    (void)InitQueueRecord(document); // always true
    document.State = zqQS_Idle;
    document.Subject = r.Merchant; // the application's subject field
    const auto value = [&document](const char *field, const rtl::Variant &v, quint16 type) {
        (void)SetQueueMetaField(document, QString::fromLatin1(field), QString::fromLatin1(field), v, type,
                                false, 100, TRelRect(), 0); // a named field is always set
    };
    value("MERCHANT", rtl::Variant(r.Merchant), rtl::varOleStr);
    value("DATE", rtl::Variant(rtl::EncodeDate(r.Date.year(), r.Date.month(), r.Date.day())), rtl::varDate);
    value("TOTAL", rtl::Variant(double(r.Cents) / 100), rtl::varDouble);
    if (!SetQueueBlob(document, page, name, QByteArray(), QString(), QString(), false, QString(), QString(),
                      QByteArray(), -1, 0, zqCM_None))
        throw rtl::Exception(QStringLiteral("page not added to its binding: ") + page);
    TzqQueueTools tools;
    QString file = folder.filePath(name + QStringLiteral(".xml"));
    if (!tools.SaveDocumentXML(file, false, document, false))
        throw rtl::Exception(QStringLiteral("binding not written: ") + file + QStringLiteral(" (") +
                             tools.Message + u')');
    client.UploadTack(file, queue, QString(), QString(), false);
}

// The session on the queue's application, which uploads to it need.
void openApplication(TzqYonxClientTools &client, const QString &queue)
{
    if (!client.RegisterApplicationSession(queue, QString()))
        throw rtl::Exception(QStringLiteral("application session refused: ") + client.Message);
}

// Logs on to an application of the server and puts pages on its stack.
class Uploader
{
public:
    Uploader(TzqYonxClientTools &Client, const QString &Queue) : m_client(Client), m_queue(Queue)
    {
        openApplication(m_client, m_queue);
    }
    void put(const QString &File, qint32 Index)
    {
        m_client.UploadBlob(File, QString(), m_queue, TIdType(), TIdType(), Index, false, false);
    }
    void put(const QImage &Page, const QString &File, qint32 Index)
    {
        savePage(Page, File);
        put(File, Index);
    }

private:
    TzqYonxClientTools &m_client;
    QString m_queue;
};

int upload(const QString &server, const QString &user, qint32 pages, const QString &workFolder,
           const QString &only)
{
    std::string line;
    std::getline(std::cin, line);
    TzqYonxClientTools client(server);
    client.UserName = user;
    client.Password = QString::fromStdString(line);
    client.AppDataPath = workFolder;
    if (!client.CreateSession())
        throw rtl::Exception(QStringLiteral("log-on failed: ") + client.Message);
    client.GetBasics();
    client.GetQueues("Dovra", false);
    client.GetQueues("Kestrov", true);
    const QDir folder(workFolder);
    if (only.isEmpty() || only == u"invoices") {
        Uploader invoices(client, QStringLiteral("/YONX/") + kQueue);
        for (qint32 i = 0; i < pages; ++i)
            invoices.put(
                invoicePage(i),
                folder.filePath(QStringLiteral("invoice-%1.png").arg(i + 1, 2, 10, QLatin1Char('0'))), i);
        const QString note = folder.filePath(QStringLiteral("delivery-note.pdf"));
        deliveryNote(note);
        invoices.put(note, pages);
        std::cout << pages + 1 << " sample invoice pages on the stack\n";
    }
    if (only.isEmpty() || only == u"receipts") {
        const QString queue = QStringLiteral("/YONX/") + kReceipts;
        openApplication(client, queue);
        for (qint32 i = 0; i < 2; ++i)
            putReceipt(client, queue, folder, i);
        std::cout << "2 receipts to check as bindings\n";
    }
    (void)client.CloseSession(); // the session ends with its time-out otherwise
    return 0;
}

} // namespace

} // namespace zq::demo

int main(int argc, char *argv[])
{
    using namespace zq;
    QGuiApplication app(argc, argv);
    // As every program of the system: the names placeholders insert, and the self checks.
    try {
        zqSystemStartup();
    } catch (const rtl::Exception &e) {
        std::cerr << e.Message.toStdString() << '\n';
        return 1;
    }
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
    const QCommandLineOption only(QStringLiteral("only"), QStringLiteral("invoices or receipts alone"),
                                  QStringLiteral("applications"));
    parser.addOptions({database, blobs, server, user, pages, work, system, only});
    parser.process(app);
    const QString command = parser.positionalArguments().value(0);
    try {
        if (command == u"configure" && parser.isSet(database) && parser.isSet(blobs))
            return demo::configure(parser.value(database), parser.value(blobs));
        if (command == u"processing-queue" && parser.isSet(database) && parser.isSet(system))
            return demo::processingQueue(parser.value(database), parser.value(system));
        const QString onlyOne = parser.value(only);
        if (command == u"upload" && parser.isSet(server) && parser.isSet(user) &&
            (onlyOne.isEmpty() || onlyOne == u"invoices" || onlyOne == u"receipts")) {
            QTemporaryDir temp;
            const QString folder = parser.isSet(work) ? parser.value(work) : temp.path();
            if (!QDir().mkpath(folder))
                throw rtl::Exception(QStringLiteral("work folder not made: ") + folder);
            return demo::upload(parser.value(server), parser.value(user), parser.value(pages).toInt(), folder,
                                onlyOne);
        }
    } catch (const rtl::Exception &e) {
        std::cerr << e.Message.toStdString() << '\n';
        return 1;
    }
    parser.showHelp(2);
}
