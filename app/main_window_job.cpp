// The Start and Stop handlers and the job timer; the join job itself lives in engine/.
#include "app/main_window.h"

void TMainForm::tbtnStartClick() {}

void TMainForm::tbtnStopClick() {}

void TMainForm::timerTimeTimer() {}
