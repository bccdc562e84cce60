// The tool-server peer: the official Model Context Protocol TypeScript SDK's server over its
// streamable HTTP transport, on 127.0.0.1 at a port of the system's choosing, printed as
// "port N" on standard output. It ends when its standard input closes.
//   node mcp-server.mjs NODE_MODULES [json|stream]
// "json" answers each request with one JSON document, "stream" with an event stream. Tools:
// "echo" returns its text, "fail" reports an error result, "sleep" waits its milliseconds.
import { createServer } from 'node:http';
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, mode = 'json'] = process.argv.slice(2);
const sdk = (file) => import(pathToFileURL(join(modules, '@modelcontextprotocol/sdk/dist/esm', file)).href);
const { Server } = await sdk('server/index.js');
const { StreamableHTTPServerTransport } = await sdk('server/streamableHttp.js');
const { ListToolsRequestSchema, CallToolRequestSchema, isInitializeRequest } = await sdk('types.js');

const tools = [
  { name: 'echo', description: 'Returns its text.',
    inputSchema: { type: 'object', properties: { text: { type: 'string' } }, required: ['text'] } },
  { name: 'fail', description: 'Reports an error.', inputSchema: { type: 'object', properties: {} } },
  { name: 'sleep', description: 'Waits, then answers.',
    inputSchema: { type: 'object', properties: { ms: { type: 'number' } } } },
];

function toolServer() {
  const server = new Server({ name: 'brisklet-test-tools', version: '1.0.0' }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools }));
  server.setRequestHandler(CallToolRequestSchema, async ({ params }) => {
    const args = params.arguments ?? {};
    switch (params.name) {
      case 'echo': return { content: [{ type: 'text', text: String(args.text ?? '') }] };
      case 'fail': return { isError: true, content: [{ type: 'text', text: 'The tool failed on purpose.' }] };
      case 'sleep':
        await new Promise((done) => setTimeout(done, Number(args.ms ?? 0)));
        return { content: [{ type: 'text', text: 'slept' }] };
      default: throw new Error(`Unknown tool: ${params.name}`);
    }
  });
  return server;
}

const sessions = new Map();

async function body(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  const text = Buffer.concat(chunks).toString('utf8');
  if (!text) return undefined;
  try { return JSON.parse(text); } catch { return text; }
}

const http = createServer(async (req, res) => {
  try {
    if (new URL(req.url, 'http://127.0.0.1').pathname !== '/mcp') {
      res.writeHead(404).end();
      return;
    }
    const parsed = req.method === 'POST' ? await body(req) : undefined;
    const id = req.headers['mcp-session-id'];
    let transport = id ? sessions.get(id) : undefined;
    if (!transport) {
      if (id || req.method !== 'POST' || !isInitializeRequest(parsed)) {
        res.writeHead(id ? 404 : 400, { 'content-type': 'application/json' })
          .end(JSON.stringify({ jsonrpc: '2.0', error: { code: -32000, message: 'No such session' }, id: null }));
        return;
      }
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        enableJsonResponse: mode === 'json',
        onsessioninitialized: (sid) => sessions.set(sid, transport),
      });
      transport.onclose = () => { if (transport.sessionId) sessions.delete(transport.sessionId); };
      await toolServer().connect(transport);
    }
    await transport.handleRequest(req, res, parsed);
  } catch (error) {
    if (!res.headersSent) res.writeHead(500).end(String(error));
  }
});

http.listen(0, '127.0.0.1', () => process.stdout.write(`port ${http.address().port}\n`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
