// Fuzzes the update state loader, then the boot selection over what it
// loads, and checks that saving and loading again changes nothing.
#include "updates/update_rules.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    UpdateState state = UpdateRules::state_from_bytes(bytes, 10);
    if (state.to_json().size() != UpdateRules::default_state(10).to_json().size())
        std::abort();

    const UpdateState reloaded = UpdateRules::state_from_bytes(UpdateRules::state_json(state.to_json()), 10);
    if (reloaded.to_json() != state.to_json())
        std::abort();

    const BootSelection sel = UpdateRules::select_for_boot(state, UpdateRules::DEFAULT_MAX_ATTEMPTS);
    if (!sel.record.isNull() && !sel.record.isObject())
        std::abort();
    (void)UpdateRules::state_json(state.to_json());
    return 0;
}
