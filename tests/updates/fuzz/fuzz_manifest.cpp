// Fuzzes the manifest body past the signature gate (which random input
// never passes), then the decision over whatever parses.
#include "updates/update_rules.h"

#include <QJsonArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    ManifestContext ctx;
    ctx.package_name = QStringLiteral("org.zelmora.family");
    ctx.channel = QStringLiteral("stable");
    ctx.version_code = 10;
    ctx.engine = UpdateRules::engine_tag();
    ctx.test_prefix = QStringLiteral("http://127.0.0.1:8000/");

    // Full entry with no keys: must refuse at the size or signature gate.
    const ParseResult gated = UpdateRules::parse_manifest(bytes, bytes.left(64), ctx);
    if (gated)
        std::abort();

    const ParseResult r = UpdateRules::_parse_body(bytes, ctx);
    if (!r) {
        if (manifest_error_code(r.error()).isEmpty())
            std::abort(); // every refusal has its name
        return 0;
    }
    if (!r->contains(QStringLiteral("_issued_unix")) || !r->contains(QStringLiteral("_rollout")))
        std::abort();

    UpdateState state = UpdateRules::default_state(10);
    state.progress.failed_revisions = {1, 2, 3};
    const Decision d = UpdateRules::decide(r.value(), state, ctx);
    if (d.action_name().isEmpty())
        std::abort();
    return 0;
}
