// Runs first inside the module's factory. Emscripten's ES module output
// reads its .wasm in node through CommonJS names (require, __dirname) that
// an ES module lacks, and through fetch when node has one, which cannot
// read files: here node gets its built-in modules (process.getBuiltinModule,
// node 20.16 and later), the module's own folder, and no fetch, so that the
// file is read with fs. Web pages keep their fetch.
var oruInNode = typeof process === 'object' && process.versions != null && process.versions.node != null;
var require = oruInNode ? process.getBuiltinModule : undefined;
var __dirname = oruInNode ? require('path').dirname(require('url').fileURLToPath(_scriptDir)) : undefined;
var fetch = oruInNode ? undefined : globalThis.fetch.bind(globalThis);
