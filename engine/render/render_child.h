#pragma once
// The render process's side: opens the documents it is handed and makes the pages it is asked for, one at a
// time, writing each page's sheet into the scratch folder and answering how it ended. Ends when its socket
// closes or its parent is gone.

// Serves requests on socket until the other end closes; returns the process's exit status.
int RunRenderChild(int socket);
