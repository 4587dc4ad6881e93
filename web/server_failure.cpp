/*
 * Joins the server thread's failure report to the registered watch through one cell for the whole
 * process, made on first use by whichever side comes first.
 */
#include "web/server_failure.h"

#include <utility>

#include "web/notice_cell.h"

namespace oxu::web {
namespace {

NoticeCell<std::string>& failure_cell() {
    static NoticeCell<std::string> cell;
    return cell;
}

}  // namespace

ServerFailureWatch::ServerFailureWatch(ServerFailureNotice notice)
    : id_(failure_cell().watch(std::move(notice))) {}

ServerFailureWatch::~ServerFailureWatch() {
    failure_cell().unwatch(id_);
}

void report_server_failure(std::string reason) {
    failure_cell().report(std::move(reason));
}

}  // namespace oxu::web
