// tarnwick-render: the render process. Started by the rasteriser with its socket as descriptor 3; see
// engine/render_child.h.

#include "engine/render/render_child.h"

int main() {
    return RunRenderChild(3);
}
