#include <langinfo.h>
#include <locale.h>

#include <memory>

#include "download/number_separators.h"

namespace tarnpro {

namespace {

struct LocaleDeleter {
  void operator()(locale_t locale) const { freelocale(locale); }
};

}  // namespace

NumberSeparators UserNumberSeparators() {
  NumberSeparators separators;
  // A locale object of its own, so that the process-wide C locale (and with
  // it every printf) stays as it is.
  std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter> locale(
      newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr)));
  if (!locale) return separators;
  const char* decimal = nl_langinfo_l(RADIXCHAR, locale.get());
  const char* thousands = nl_langinfo_l(THOUSEP, locale.get());
  if (decimal != nullptr && *decimal != '\0') separators.decimal = decimal;
  if (thousands != nullptr) separators.thousands = thousands;
  return separators;
}

}  // namespace tarnpro
