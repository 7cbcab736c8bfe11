#pragma once

#include <QtCore/QString>

#include <memory>

class QTemporaryDir;

namespace zq::test {

// A private CUPS scheduler for the printing tests: started on first use in a temporary folder on
// a loopback port, with one queue (the PDF printer's driver) whose output goes to a file; the
// process's CUPS clients are pointed at it. It ends with the test program.
class PrintServer
{
public:
    static PrintServer *instance();
    ~PrintServer();

    bool available() const { return m_pid > 0; }
    QString error() const { return m_error; }
    QString queue() const { return QStringLiteral("ZqPdf"); }
    // Where the queue writes each job (the last job's output).
    QString outputFile() const;
    // The pages of the last output once it holds at least Expected (it is written after the job
    // was accepted: the wait is for the output, not for a time).
    int printedPages(int Expected) const;

    // Whether a scheduler at server ("host:port") answers requests; what the probe said in said.
    static bool answers(const QString &server, QString *said = nullptr);

private:
    PrintServer();
    bool launch(int port);

    std::unique_ptr<QTemporaryDir> m_dir;
    qint64 m_pid = 0;
    QString m_error;
};

} // namespace zq::test
