// Runs first inside the module's factory. Emscripten's ES module output
// reads its .wasm in node through CommonJS names (require, __dirname) that
// an ES module lacks, and through fetch when node has one, which cannot
// read files: here node gets its built-in modules (process.getBuiltinModule
// from node 20.16 on, else the require that orufisheye.mjs made), the
// module's own folder, and no fetch, so that the file is read with fs. Web
// pages keep their fetch.
var oruInNode = typeof process === 'object' && process.versions != null && process.versions.node != null;
var require = !oruInNode ? undefined
  : typeof process.getBuiltinModule === 'function' ? process.getBuiltinModule : globalThis.oruFishEyeNodeRequire;
var __dirname = oruInNode ? require('path').dirname(require('url').fileURLToPath(_scriptDir)) : undefined;
var fetch = oruInNode ? undefined : globalThis.fetch.bind(globalThis);
