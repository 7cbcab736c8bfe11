/*
 * Frees the objects held in a text-keyed dictionary when it is set to own them. The destructor
 * relies on Clear, and both Clear and Remove take entries out of the dictionary before deleting
 * the objects, so an object's destructor that looks into the dictionary doesn't meet itself there.
 * OwnObjects is read at the moment of each call, so changing it also affects objects added
 * earlier.
 */
#include "text/zqGenerics.h"

#include <vector>

using namespace zq::rtl;

namespace zq {

// The parameter has the same name as the field; in the initialiser the outer name is the field and
// the inner one the parameter.
TzqObjectDictionary::TzqObjectDictionary(qint32 ACapacity, bool OwnObjects)
    : TzqDictionary<QString, TObject *>(ACapacity), OwnObjects(OwnObjects)
{}

// The base knows nothing of ownership, so the values have to be freed here, while the entries
// still exist.
TzqObjectDictionary::~TzqObjectDictionary()
{
    Clear();
}

// Works in three passes: collect the owned pointers, empty the dictionary, then delete. An owned
// object must stand under one key only, since each entry's pointer is deleted separately.
void TzqObjectDictionary::Clear()
{
    // The entries go first, so that no destructor finds one pointing at a freed object.
    std::vector<TObject *> owned;
    // Without ownership the list stays empty, and the call only drops the entries; the objects
    // live on with their owner.
    if (OwnObjects) {
        owned.reserve(std::size_t(Count()));
        for (auto &entry : items()) {
            // An entry may hold a null pointer, for example after RenameKey was given an absent
            // key; there is nothing to free for it.
            if (entry.second)
                owned.push_back(entry.second);
            entry.second = nullptr;
        }
    }
    // The qualified name selects the base's Clear. A plain Clear() would call this method again
    // without end.
    TzqDictionary::Clear();
    for (TObject *object : owned)
        delete object;
}

// Takes one entry out and, with ownership, frees its object. Callers must not use a pointer they
// got for this key afterwards.
void TzqObjectDictionary::Remove(const QString &Key)
{
    // The test makes removing an absent key a quiet no-op and ensures that the extraction below
    // finds an entry.
    if (!ContainsKey(Key))
        return;
    // The pointer is taken out together with the entry, so the dictionary no longer refers to the
    // object when its destructor runs. A null value needs no test, as deleting null does nothing.
    TObject *object = ExtractPair(Key).Value;
    if (OwnObjects)
        delete object;
}

} // namespace zq
