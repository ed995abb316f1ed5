// What libtavrin_ui.so offers its programs and tests (the rest stays hidden).
#pragma once

#define TAVRIN_UI_API __attribute__((visibility("default")))
