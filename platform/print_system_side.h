#pragma once
// Included first by every header that reaches the print system. The render process parses hostile documents
// and must never reach the print system: its code is built with TARNWICK_RENDER_PROCESS, which turns such an
// include into an error.

#ifdef TARNWICK_RENDER_PROCESS
#error "code that runs inside the render process cannot reach the print system"
#endif
