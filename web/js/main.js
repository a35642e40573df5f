import { keepConnected } from "./shell/connection.js";
import { startRouter } from "./shell/router.js";
import { drawTopbar } from "./shell/topbar.js";
import { watchStatus } from "./server/status.js";
import { confirmUploads } from "./views/upload.js";

watchStatus();
confirmUploads();
await keepConnected();
drawTopbar();
startRouter();
