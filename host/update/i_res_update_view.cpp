/*
 * Gives each update alert type the spelling of its enumerator; a value outside the enumeration,
 * such as one cast from an integer, falls past the switch and becomes "UNKNOWN".
 */
#include "host/update/i_res_update_view.h"

namespace ostrel {

const char* ToString(EnumUpdateAlertType type) {
  switch (type) {
    case EnumUpdateAlertType::CHECK_ALERT: return "CHECK_ALERT";
    case EnumUpdateAlertType::GET_SIZE_ALERT: return "GET_SIZE_ALERT";
    case EnumUpdateAlertType::SIZE_NOTICE: return "SIZE_NOTICE";
    case EnumUpdateAlertType::DOWNLOAD_ALERT: return "DOWNLOAD_ALERT";
    case EnumUpdateAlertType::NEED_UPDATE_CLIENT: return "NEED_UPDATE_CLIENT";
  }
  return "UNKNOWN";
}

}  // namespace ostrel
