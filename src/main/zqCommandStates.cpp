/*
 * Answers, from the inputs alone, whether a command is enabled and shown and whether its keys act.
 * State reads the command's row and is the base of both KeyActs and Compute, which skips commands
 * without a rule so that the window's own settings for them stay. Nothing is kept between calls.
 */
#include "main/zqCommandStates.h"

#include "main/zqCommandTable.h"

namespace zq {

TzqCommandState TzqCommandStates::State(TzqCommand Id, const TzqCommandInputs &Inputs)
{
    const TzqCommandRow &row = TzqCommandTable::Row(Id);
    return {!row.Enabled || row.Enabled(Inputs), !row.Visible || row.Visible(Inputs)};
}

bool TzqCommandStates::HasRule(TzqCommand Id)
{
    const TzqCommandRow &row = TzqCommandTable::Row(Id);
    return row.Enabled || row.Visible;
}

bool TzqCommandStates::KeyActs(TzqCommand Id, const TzqCommandInputs &Inputs)
{
    const TzqCommandKey &key = TzqCommandTable::Row(Id).Key;
    const TzqCommandState state = State(Id, Inputs);
    // Batch is tested here and not in State: a running batch silences the keys without changing
    // what the buttons show.
    return key.Sequences && !Inputs.Batch && state.Enabled && state.Visible &&
           (!key.Where || key.Where(Inputs));
}

QHash<QString, TzqCommandState> TzqCommandStates::Compute(const TzqCommandInputs &Inputs)
{
    QHash<QString, TzqCommandState> states;
    for (const TzqCommandRow &row : TzqCommandTable::Rows())
        if (HasRule(row.Id))
            states.insert(TzqCommandTable::Name(row.Id), State(row.Id, Inputs));
    return states;
}

QStringList TzqCommandStates::Names()
{
    QStringList names;
    for (const TzqCommandRow &row : TzqCommandTable::Rows())
        if (HasRule(row.Id))
            names += TzqCommandTable::Name(row.Id);
    return names;
}

} // namespace zq
