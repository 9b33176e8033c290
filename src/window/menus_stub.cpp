// Until menus are drawn, a window has no menu bar to rebuild.
#include "window/menus.h"

namespace kavrin {

int BuildMenuBar(Engine&, int) { return 0; }

}  // namespace kavrin
