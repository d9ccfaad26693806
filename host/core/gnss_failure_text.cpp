/*
 * Turns error numbers into Russian messages by two plain lookups; a number without a case gives
 * back the caller's system text unchanged.
 */
#include "gnss_failure_text.h"

#include <gio/gio.h>

#include <cerrno>

namespace kestrune::gnss {

std::string serial_failure_text(int error_number, const std::string& system_text) {
  switch (error_number) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return "устройство не найдено — приёмник отключён?";
    case EACCES:
    case EPERM: return "нет доступа к порту — добавьте пользователя в группу dialout";
    case EBUSY: return "порт занят другой программой (gpsd?)";
    case EIO: return "ошибка ввода-вывода — приёмник отключён?";
    default: return system_text;
  }
}

// Only the number is compared, so it must come from the G_IO_ERROR domain: other GError domains
// use the same small numbers for other failures.
std::string gpsd_failure_text(int gio_error_code, const std::string& system_text) {
  switch (gio_error_code) {
    case G_IO_ERROR_CONNECTION_REFUSED: return "gpsd не запущен";
    case G_IO_ERROR_TIMED_OUT: return "нет ответа";
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE: return "узел недоступен";
    case G_IO_ERROR_CONNECTION_CLOSED:  // the same value as G_IO_ERROR_BROKEN_PIPE
      return "gpsd закрыл соединение";
    default: return system_text;
  }
}

}  // namespace kestrune::gnss
