#pragma once

// An application on the local queue server as the compiler threads and the opening see it:
// recognition engines from the sample engines, a recognition scheme, field schemes, pages.

#include "ClientFixture.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

namespace zq::dovra::test {

using zq::test::kInvoices;
inline const QString kInvoicesNode =
    QStringLiteral("/talvo/Software/talvo yonx daemon/Queues/DOVRA/Invoices");

class ClientAppTest : public ClientTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Invoices with the zone engine "SCO", a recognition scheme "Inv" of the zones "A" (engine
    // "OCR", target field AMOUNT) and "NoEngine", and the header scheme "Head" (AMOUNT, NOTE).
    // Alice has every right. More: changes of the configuration before the server starts.
    void serveApplication(const std::function<void()> &More = {});
    void set(const QString &node, const QString &name, const rtl::Variant &value);
    // Logged on, the queues listed, Invoices opened.
    std::unique_ptr<ScriptedCore> openedCore();
    // A file uploaded to Invoices as a stack page; its id.
    QString upload(const QString &file, qint32 SortId);
    // A file of the test's folder with these bytes.
    QString file(const QString &name, const QByteArray &bytes);
    // Runs the GUI thread's events until done() or three minutes passed; done()'s last answer.
    static bool waitFor(const std::function<bool()> &done);
};

} // namespace zq::dovra::test
