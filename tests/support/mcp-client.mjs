// The SDK's own client doing what the program's client does, for the benchmarks: for each
// line "go" on standard input it connects to the tool server (initialize, then the
// initialized notification), lists the tools, calls "echo" and closes, then prints "ok" (or
// "error: ..."). It ends when its standard input closes.
//   node mcp-client.mjs NODE_MODULES URL
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, url] = process.argv.slice(2);
const sdk = (file) => import(pathToFileURL(join(modules, '@modelcontextprotocol/sdk/dist/esm', file)).href);
const { Client } = await sdk('client/index.js');
const { StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js');

async function exchange() {
  const client = new Client({ name: 'brisklet-bench', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(url)));
  const { tools } = await client.listTools();
  if (!tools.some((t) => t.name === 'echo')) throw new Error('no echo tool');
  const result = await client.callTool({ name: 'echo', arguments: { text: 'hello' } });
  if (result.content?.[0]?.text !== 'hello') throw new Error('echo answered ' + JSON.stringify(result));
  await client.close();
}

for await (const line of createInterface({ input: process.stdin })) {
  if (line !== 'go') continue;
  try {
    await exchange();
    process.stdout.write('ok\n');
  } catch (error) {
    process.stdout.write(`error: ${String(error?.message ?? error).replace(/\n/g, ' ')}\n`);
  }
}
