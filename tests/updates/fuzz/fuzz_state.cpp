// Fuzzes the update state loader, then the boot selection over what it
// loads, and checks that saving and loading again changes nothing.
#include "updates/update_rules.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QJsonObject state = UpdateRules::state_from_bytes(bytes, 10);
    if (state.size() != UpdateRules::default_state(10).size())
        std::abort();

    const QJsonObject reloaded = UpdateRules::state_from_bytes(UpdateRules::state_json(state), 10);
    if (reloaded != state)
        std::abort();

    const BootSelection sel = UpdateRules::select_for_boot(state, UpdateRules::DEFAULT_MAX_ATTEMPTS);
    if (!sel.record.isNull() && !sel.record.isObject())
        std::abort();
    (void)UpdateRules::state_json(state);
    return 0;
}
