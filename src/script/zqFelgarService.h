#pragma once

// The extraction-service call of the document class: one file goes to the extraction service,
// and the fields, zones and table it recognised are written into a document.
//
// Threads: runs on its caller's thread and waits for both HTTP exchanges; it touches nothing but
// the given document.
//
// Failures raise. Asking for a process instance passes the configuration store's and the HTTP
// layer's errors on unchanged; every error of sending the file and reading the reply is raised
// again as "felgar processing exception (<message>)". Fields and rows written before an error stay.

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zq {

class TzqDocument;
class TzqFelgarTools;

// Without ServiceUrl the configured extraction service names a process instance first; its token
// goes with both requests, and an instance it names is used only on the service's own host
// (another host gets the file and token of nobody: the service's own address is used instead).
// Form and Accuracy are written only when the call succeeds. Always True.
bool ExecuteFelgar(TzqDocument &Document, const QString &FileName, const QString &Project, QString &Form,
                   double &Accuracy, const QString &ServiceUrl = QString(),
                   const QString &ServiceToken = QString());

// Reads one reply of the service into Document; Form and Accuracy are the result element's
// (empty and 0 when the reply holds none). Raises on a reply that is no XML, lacks "Results", or
// holds a field without "Value", a page or accuracy that is no number.
void ReadFelgarReply(TzqDocument &Document, const TzqFelgarTools &Tools, const QByteArray &Reply,
                     QString &Form, double &Accuracy);

} // namespace zq
