#include "platform/file_stamp.h"

namespace oxu {

bool stamp_may_hide_changes(const FileStamp& stamp, std::chrono::system_clock::time_point now) {
    // A time in the future (a clock set back, a file server ahead of this one) is as unsettled.
    return now - stamp.modified < kStampSettleTime;
}

}  // namespace oxu
