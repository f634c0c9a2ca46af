declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}

// The product's version from package.json, put in by the build.
declare const __QUIVO_VERSION__: string
