// zq_handover SOCKET DWDATA PAYLOADFILE [RESULTFILE]
// Sends the payload file's text (UTF-8) as UTF-16 with a terminating zero, as the bridge does, and
// waits for the receiver. Prints "answer=<result>" and then the result file's text when one is
// named. Exit code 0 when the receiver answered, 1 otherwise, 2 for bad arguments.

#include "platform/os/CopyData.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtCore/QtEndian>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() < 4) {
        err << "usage: zq_handover SOCKET DWDATA PAYLOADFILE [RESULTFILE]\n";
        return 2;
    }
    bool ok = false;
    const quint32 dwData = args.at(2).toUInt(&ok);
    QFile payloadFile(args.at(3));
    if (!ok || !payloadFile.open(QIODevice::ReadOnly)) {
        err << "bad kind or unreadable payload file\n";
        return 2;
    }
    const QString text = QString::fromUtf8(payloadFile.readAll());
    QByteArray data((text.size() + 1) * 2, '\0');
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<char16_t>(text.at(i).unicode(), data.data() + 2 * i);
    qint64 result = 0;
    QString error;
    // The receiver answers when its export has finished: give it minutes.
    if (!zq::os::SendCopyData(args.at(1), dwData, data, 300000, result, error)) {
        err << "hand-over failed: " << error << "\n";
        return 1;
    }
    out << "answer=" << result << "\n";
    if (args.size() > 4) {
        QFile resultFile(args.at(4));
        if (resultFile.open(QIODevice::ReadOnly))
            out << QString::fromUtf8(resultFile.readAll()) << "\n";
        else
            out << "no result file\n";
    }
    return 0;
}
