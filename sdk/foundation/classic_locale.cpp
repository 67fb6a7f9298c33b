#include "sdk/foundation/classic_locale.h"

namespace norvaso::common_code {
namespace {

// Made once and never freed: threads may still use it while the process ends.
locale_t classicLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

SetClassicLocale::SetClassicLocale() : previous_(static_cast<locale_t>(nullptr)) {
    if (const locale_t classic = classicLocale(); classic != static_cast<locale_t>(nullptr))
        previous_ = uselocale(classic);
}

SetClassicLocale::~SetClassicLocale() {
    if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
}

}  // namespace norvaso::common_code
