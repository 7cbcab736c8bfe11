#pragma once

// Field history and alternatives: the values stored in documents per header field, kept in a file
// per field of the history folder, and the windows that offer them and the recognition's
// alternative readings. A history file that cannot be read or written is logged for its field; the
// others go on. GUI thread only.

#include "client/zqDovraZQT.h"

#include <QtCore/QString>

class QWidget;

namespace zq {
struct TzqYonxPermissions;
} // namespace zq

namespace zq::dovra {

class TzqIndexMask;
class TzqPaths;
class TzqStatusHost;

class TzqFieldHistory
{
public:
    // Rights: the user's, which allow the windows and the history's editing. The windows belong to
    // the status host's window.
    TzqFieldHistory(TzqStatusHost &Status, TzqApplication &App, TzqIndexMask &Mask, const TzqPaths &Paths,
                    const TzqYonxPermissions &Rights)
        : m_status(Status), m_app(App), m_mask(Mask), m_paths(Paths), m_rights(Rights)
    {}
    TzqFieldHistory(const TzqFieldHistory &) = delete;
    TzqFieldHistory &operator=(const TzqFieldHistory &) = delete;

    void ExtendFieldHistory();
    void LoadFieldHistory();
    // Writes the histories this opening loaded; nothing when none were loaded (an opening that failed
    // before), so that the files keep what they hold.
    void SaveFieldHistory();
    // Saves the histories and forgets that they were loaded (at closing).
    void CloseFieldHistory();
    void ShowFieldHistory(qint32 FieldId);
    void ShowFieldAlternatives(qint32 FieldId);

private:
    // The owner of the history's windows: the status host's window, when there is one.
    QWidget *dialogOwner() const;
    // The history file of a field; empty (logged) when its name is no plain file name.
    QString historyFile(const TzqSchemeField &Field) const;

    TzqStatusHost &m_status;
    TzqApplication &m_app;
    TzqIndexMask &m_mask;
    const TzqPaths &m_paths;
    const TzqYonxPermissions &m_rights;
    bool m_loaded = false;
};

} // namespace zq::dovra
