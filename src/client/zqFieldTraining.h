#pragma once

// Field training: the training key of a document kind from the mask's key fields, the training
// records of the header fields, and the two configuration-string forms in which the server sends
// and takes them. Queue-server requests raise; an expired session is renewed once.

#include "client/zqDovraZQT.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zq::dovra {

class TzqSessionHost;

class TzqFieldTraining
{
public:
    // App: the open application, whose header fields carry the training and hold the key's values.
    TzqFieldTraining(TzqSessionHost &Session, TzqApplication &App) : m_session(Session), m_app(App) {}
    TzqFieldTraining(const TzqFieldTraining &) = delete;
    TzqFieldTraining &operator=(const TzqFieldTraining &) = delete;

    // The training key from the key fields of the mask; false with WarnKeyField (the first empty key
    // field's display text), KeyValue then holding the key fields before it.
    [[nodiscard]] bool CheckTrainingKeyFields(QString &WarnKeyField, QString &KeyValue);
    // The upload form: one "Field" element per trained header field.
    [[nodiscard]] QByteArray GetTrainingXML();
    void InitFieldTraining();
    [[nodiscard]] bool FieldsTrained() const;
    // The server's training of the key into the untrained fields (all fields with OverloadTraining);
    // false when a key field is empty.
    bool LoadTraining(bool OverloadTraining);
    // False when a key field is empty; an upload failure raises with the last HTTP error added.
    bool SaveTraining(const TIdType &TackId);

private:
    TzqSessionHost &m_session;
    TzqApplication &m_app;
};

} // namespace zq::dovra
