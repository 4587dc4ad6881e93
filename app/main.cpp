// The program: no arguments, no environment of its own; everything happens in the entry routine.
#include "app/entry.h"

int main() {
    oxu::app::run_entry();
}
